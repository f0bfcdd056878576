// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetCommandLine.h"

#include "AppIntent.h"
#include "AtomicFile.h"
#include "BuildInfo.h"
#include "CalculatorDocument.h"
#include "CalculatorStore.h"
#include "ClipboardHandoff.h"
#include "Defaults.h"
#include "TypedKeys.h"
#include "WidgetCenter.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace WidgetCommandLine {

namespace {

// Runs one command of the program and turns its result into an exit status. run() sets up the
// application and the defaults domain, parses leading options, then dispatches on the first
// operand. The two perform commands register a ClipboardHandoff as the general pasteboard while
// their intents run, and report() maps the outcome to a status and a message. Afterwards
// performCommand() asks the widget timelines to reload, unless the command line was wrong. Results
// and help go to standard output, complaints to standard error.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char *const usageText
    = "Usage: beadgrid-widget COMMAND\n"
      "\n"
      "Drives the calculator of the Beadgrid (珠格) desktop widget.\n"
      "\n"
      "Commands:\n"
      "  perform calculate KEY [KEY...]  press each key in order on the "
      "widget's calculator\n"
      "  perform copy TEXT               put TEXT on the clipboard\n"
      "  state                           print the widget's calculator "
      "document as one line of JSON\n"
      "  reload                          make the running widget host "
      "redraw every widget\n"
      "  render --kind KIND [--appearance A] [--skin S] [--scale F] --out FILE.png\n"
      "                                  draw one widget of the stored "
      "state to a PNG,\n"
      "                                  F pixels per point "
      "(QT_SCALE_FACTOR's by default)\n"
      "  (no command)                    run the widget host\n"
      "\n"
      "Keys: 0-9 . AC ⌫ ± % + − × ÷ = and the history keys (翻转, 上一页, "
      "下一页, ...);\n"
      "typed in ASCII: * or x for ×, / for ÷, - for −, +- for ±, bs for "
      "⌫, ac for AC.\n"
      "\"复制\" copies the display. Any other text is typed like a "
      "digit, with a\nwarning on standard error.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help\n"
      "  -v, --version  show the version\n";

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

int usageError(const QString &message)
{
    print(
        stderr, QStringLiteral("beadgrid-widget: %1 (see beadgrid-widget --help)\n").arg(message));
    return exitUsage;
}

int failure(const QString &message)
{
    print(stderr, QStringLiteral("beadgrid-widget: %1\n").arg(message));
    return exitFailure;
}

// Both references are read only after the intent has run, because its outcome is an argument of
// the same call; a reason recorded during the run is therefore visible here.
int report(IntentOutcome outcome, const ClipboardHandoff &clipboard, const QString &saveError)
{
    switch (outcome) {
    case IntentOutcome::Done:
        return 0;
    case IntentOutcome::NotCopied:
        return failure(QStringLiteral("nothing was copied: %1").arg(clipboard.errorString()));
    case IntentOutcome::NotSaved:
        // Falls back to the store's path when no writeFailed signal supplied a reason.
        return failure(
            QStringLiteral("the calculator could not be saved, the stored one is "
                           "unchanged: %1")
                .arg(saveError.isEmpty() ? CalculatorStore::widget().path() : saveError));
    }
    // Reached only by a value that has no case above; it counts as a failure.
    return exitFailure;
}

int state()
{
    const std::optional<QByteArray> document = CalculatorDocument::encode(CalculatorStore::read());
    if (!document)
        return failure(QStringLiteral("the stored calculator has no JSON form"));
    std::fwrite(document->constData(), 1, size_t(document->size()), stdout);
    std::fputc('\n', stdout);
    // Buffered output may fail as late as the flush, so the flush decides the status.
    return std::fflush(stdout) == 0 ? 0 : exitFailure;
}

int calculate(const QStringList &keys)
{
    // Checked before anything is registered, so this return has nothing to undo.
    if (keys.isEmpty())
        return usageError(QStringLiteral("perform calculate needs at least one key"));
    ClipboardHandoff clipboard;
    platform::Pasteboard::setGeneral(&clipboard);
    // Every store of the domain hears why a write failed.
    QString saveError;
    // The connection has no receiver object to end it, and the lambda refers to a local variable,
    // so it must be disconnected before this function returns.
    const QMetaObject::Connection watch
        = QObject::connect(&platform::Defaults::standard(), &platform::Defaults::writeFailed,
            [&saveError](const QString &, const QString &reason) { saveError = reason; });
    // A kill while the document is written leaves no copy of the history behind.
    platform::AtomicFile::removeTemporariesOnSignals();
    QStringList unrecognised;
    QList<CalculateIntent> intents;
    for (const QString &typed : keys) {
        const TypedKeys::Key key = TypedKeys::fromTyped(typed);
        // An unknown text is noted as the user typed it but still becomes an intent, so "1 foo 2"
        // yields three intents in that order.
        if (!key.recognised)
            unrecognised << QStringLiteral("\"%1\"").arg(typed);
        intents << CalculateIntent(key.key);
    }
    // One command's keys are one change: another command's keys never come between them.
    const int status = report(CalculateIntent::performTogether(intents), clipboard, saveError);
    QObject::disconnect(watch);
    // The pasteboard is a local object and must not stay registered beyond this function.
    platform::Pasteboard::setGeneral(nullptr);
    // Still typed, as the keypad would have typed them; but a typo should not pass unseen.
    if (!unrecognised.isEmpty())
        print(stderr,
            QStringLiteral("beadgrid-widget: not keys of the calculator, typed like digits: %1\n")
                .arg(unrecognised.join(QStringLiteral(", "))));
    // Unknown keys only cause the warning; the status comes from the intents alone.
    return status;
}

int copy(const QStringList &texts)
{
    // The shell has already split the operands: perform copy a b arrives as two texts and is
    // refused, while a quoted "a b" is one.
    if (texts.size() != 1)
        return usageError(QStringLiteral("perform copy needs exactly one text"));
    ClipboardHandoff clipboard;
    platform::Pasteboard::setGeneral(&clipboard);
    // No reason for a failed write is collected here, so a NotSaved outcome would be reported with
    // the store's path.
    const int status = report(CopyResultIntent(texts.first()).perform(), clipboard, QString());
    platform::Pasteboard::setGeneral(nullptr);
    return status;
}

int performIntent(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usageError(QStringLiteral("perform needs \"calculate\" or \"copy\""));
    const QString intent = arguments.first();
    if (intent == QLatin1String("calculate"))
        return calculate(arguments.mid(1));
    if (intent == QLatin1String("copy"))
        return copy(arguments.mid(1));
    return usageError(QStringLiteral("unknown intent \"%1\"").arg(intent));
}

int performCommand(const QStringList &arguments)
{
    // Statuses 0 and 1 both lead to a reload, since the intent was tried; status 2 means that it
    // returned before performing anything.
    const int status = performIntent(arguments);
    // A running host redraws its widgets from the new state; no host, nothing to redraw.
    if (status != exitUsage)
        platform::WidgetCenter::reloadAllTimelines();
    return status;
}

int reload(const QStringList &arguments)
{
    if (!arguments.isEmpty())
        return usageError(QStringLiteral("reload takes no arguments"));
    platform::WidgetCenter::reloadAllTimelines();
    return 0;
}

/// "--help" or "-h" after a command asks for the help; where the operands are keys or a text
/// to copy, only as the one operand.
bool asksForHelp(const QStringList &arguments)
{
    const auto isHelp = [](const QString &argument) {
        return argument == QLatin1String("--help") || argument == QLatin1String("-h");
    };
    // perform calculate -h shows the help, but perform calculate 1 -h has four operands and passes
    // "-h" on as a key.
    if (arguments.size() >= 2 && arguments.at(0) == QLatin1String("perform")
        && (arguments.at(1) == QLatin1String("calculate")
            || arguments.at(1) == QLatin1String("copy")))
        return arguments.size() == 3 && isHelp(arguments.at(2));
    // The list must not be empty, or the start would lie past its end; run() checks this first.
    return std::any_of(arguments.begin() + 1, arguments.end(), isHelp);
}

} // namespace

int run(int argc, char **argv)
{
    // Must exist before arguments() is called below; as a core application it needs no display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(CalculatorStore::widgetDomain);
    QCoreApplication::setApplicationVersion(QString::fromUtf8(buildinfo::shortVersion));
    platform::Defaults::setProcessDomain(CalculatorStore::widgetDomain);

    QCommandLineParser parser;
    // Everything after the command is its operand, even text such as "-5" or "--x".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption version(
        { QStringLiteral("v"), QStringLiteral("version") }, QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    // parse() only reports an error, where process() would print and exit by itself, so the
    // message and status 2 stay in this program's hands.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("beadgrid-widget %s\n", buildinfo::shortVersion);
        return 0;
    }

    const QStringList arguments = parser.positionalArguments();
    // main() sends a start without arguments to the widget host, so this case needs something like
    // a lone "--", which leaves no operand.
    if (arguments.isEmpty()) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (asksForHelp(arguments)) {
        std::fputs(usageText, stdout);
        return 0;
    }
    const QString command = arguments.first();
    if (command == QLatin1String("perform"))
        return performCommand(arguments.mid(1));
    if (command == QLatin1String("state")) {
        if (arguments.size() != 1)
            return usageError(QStringLiteral("state takes no arguments"));
        return state();
    }
    if (command == QLatin1String("reload"))
        return reload(arguments.mid(1));
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}

} // namespace WidgetCommandLine
