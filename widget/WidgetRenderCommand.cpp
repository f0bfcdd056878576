// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetRenderCommand.h"

#include "BuildInfo.h"
#include "CalculatorStore.h"
#include "CalculatorWidgets.h"
#include "Defaults.h"
#include "Desktop.h"
#include "WidgetRenderer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QImageWriter>

#include <cstdio>

namespace WidgetRenderCommand {

namespace {

// Runs one render from the command line to a written PNG and returns an exit status without
// entering an event loop. The options are checked before the timeline is asked for or the output
// is opened, so a wrong command line leaves an existing picture untouched. The accepted options
// become a widget, a configuration and a pixel ratio; the widget's first timeline entry is then
// drawn and written. run() creates its own QApplication, so none may exist when it is called.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
// A picture of the widget at 8 pixels per point is already 2912 × 3056.
constexpr int maximumScale = 8;

// Returns the status so that a caller can report and leave in a single return statement.
int usageError(const QString &message)
{
    std::fprintf(
        stderr, "beadgrid-widget: %s (see beadgrid-widget --help)\n", message.toUtf8().constData());
    return exitUsage;
}

} // namespace

int run(int argc, char **argv)
{
    // Always offscreen: the picture must not depend on a display being there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the environment variable
    // has to be set before it.
    QApplication app(argc, argv);
    QApplication::setApplicationName(CalculatorStore::widgetDomain);
    QApplication::setApplicationVersion(QString::fromUtf8(buildinfo::shortVersion));
    platform::Defaults::setProcessDomain(CalculatorStore::widgetDomain);

    QCommandLineParser parser;
    const QCommandLineOption kind(
        QStringLiteral("kind"), QStringLiteral("Widget kind."), QStringLiteral("KIND"));
    const QCommandLineOption appearance(QStringLiteral("appearance"),
        QStringLiteral("system, light or dark."), QStringLiteral("A"));
    const QCommandLineOption skin(
        QStringLiteral("skin"), QStringLiteral("plain, warm or cool."), QStringLiteral("S"));
    const QCommandLineOption out(
        QStringLiteral("out"), QStringLiteral("PNG file to write."), QStringLiteral("FILE.png"));
    const QCommandLineOption scale(QStringLiteral("scale"),
        QStringLiteral("Pixels per point (up to %1); QT_SCALE_FACTOR's by default, else 1.")
            .arg(maximumScale),
        QStringLiteral("F"));
    parser.addOptions({ kind, appearance, skin, out, scale });
    // parse() only reports a failure, whereas process() would end the program with its own status
    // instead of exitUsage.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // The command word must be the sole positional argument: "render extra" is refused.
    if (parser.positionalArguments() != QStringList { QString::fromLatin1(name) })
        return usageError(QStringLiteral("render takes only options"));
    if (!parser.isSet(kind) || !parser.isSet(out))
        return usageError(QStringLiteral("render needs --kind and --out"));

    const CalculatorWidget *widget = CalculatorWidgets::widget(parser.value(kind));
    if (!widget) {
        return usageError(QStringLiteral("unknown widget kind \"%1\" (%2)")
                              .arg(parser.value(kind), CalculatorWidgets::kinds().join(", ")));
    }
    // Offscreen, the application's ratio is QT_SCALE_FACTOR's, as a window of the host's has.
    qreal pixelsPerPoint = app.devicePixelRatio();
    if (parser.isSet(scale)) {
        bool ok = false;
        pixelsPerPoint = parser.value(scale).toDouble(&ok);
        // Writing the test as !(x > 0) also refuses "nan", for which every comparison is false;
        // "inf" fails the upper bound. So 0 and 8.5 are refused while 0.5 and 8 pass.
        if (!ok || !(pixelsPerPoint > 0) || pixelsPerPoint > maximumScale)
            return usageError(QStringLiteral("--scale takes a number above 0 and up to %1, not "
                                             "\"%2\"")
                                  .arg(maximumScale)
                                  .arg(parser.value(scale)));
    }
    AppearanceConfiguration configuration;
    if (parser.isSet(appearance) || parser.isSet(skin)) {
        // An option the kind cannot use is an error, not silently ignored, so the picture never
        // differs from what was asked for.
        if (!widget->isConfigurable())
            return usageError(QStringLiteral("%1 has no appearance or skin").arg(widget->kind()));
        // setValue() runs only when the option was given; otherwise the configuration keeps its
        // default value.
        if (parser.isSet(appearance)
            && !configuration.setValue(QStringLiteral("appearance"), parser.value(appearance)))
            return usageError(QStringLiteral("unknown appearance \"%1\" (system, light, dark)")
                                  .arg(parser.value(appearance)));
        if (parser.isSet(skin)
            && !configuration.setValue(QStringLiteral("skin"), parser.value(skin)))
            return usageError(
                QStringLiteral("unknown skin \"%1\" (plain, warm, cool)").arg(parser.value(skin)));
    }

    // The one picture follows the desktop's scheme: wait for the portal's answer first.
    platform::Desktop::instance().waitForPortal();
    // first() needs a timeline with at least one entry. The entry is drawn at the widget's size in
    // points times the ratio: 364 × 382 points at scale 2 give 728 × 764 pixels.
    const Timeline timeline = widget->timeline(configuration);
    const QImage image
        = WidgetRenderer::render(timeline.entries.first(), std::nullopt, pixelsPerPoint);
    // The format is named explicitly, so an output file without a .png suffix still receives PNG
    // data.
    QImageWriter writer(parser.value(out), "png");
    if (!writer.write(image)) {
        std::fprintf(stderr, "beadgrid-widget: cannot write %s: %s\n",
            parser.value(out).toUtf8().constData(), writer.errorString().toUtf8().constData());
        return exitFailure;
    }
    return 0;
}

} // namespace WidgetRenderCommand
