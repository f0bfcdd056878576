#include "WidgetRenderCommand.h"
#include "cli/ClipboardHandoff.h"
#include "cli/WidgetCommandLine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

using GuiMain = int (*)(int, char **);

/// Candidates for the module: beside the program as installed (the build tree has the same
/// layout), then the install location; the build tree's own copy only for its program.
QStringList guiModulePaths()
{
    const QString name = QStringLiteral(BEADGRID_WIDGET_GUI_NAME);
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString programDir = QFileInfo(program).absolutePath();
    QStringList paths;
    if (!program.isEmpty()) {
        paths << QDir::cleanPath(
            programDir + QStringLiteral("/" BEADGRID_WIDGET_GUI_FROM_BINDIR "/") + name);
        const QString buildDir = QDir::cleanPath(QStringLiteral(BEADGRID_BUILD_DIR));
        if (programDir.startsWith(buildDir + QLatin1Char('/')))
            paths << QStringLiteral(BEADGRID_WIDGET_GUI_BUILD_PATH);
    }
    paths << QStringLiteral(BEADGRID_WIDGET_GUI_INSTALL_DIR "/") + name;
    return paths;
}

int runGui(int argc, char **argv)
{
    QByteArray why;
    for (const QString &path : guiModulePaths()) {
        if (!QFileInfo(path).isFile())
            continue;
        // Loaded for the rest of the process: the host runs in it until it quits.
        void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = ::dlerror();
            continue;
        }
        if (auto entry = reinterpret_cast<GuiMain>(::dlsym(module, "beadgrid_widget_gui_main")))
            return entry(argc, argv);
        why = path.toLocal8Bit() + ": no entry point";
    }
    if (why.isEmpty())
        why = "not found in " + guiModulePaths().join(QStringLiteral(", ")).toLocal8Bit();
    std::fprintf(stderr, "beadgrid-widget: cannot load its widgets (%s)\n", why.constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Without arguments the program is the widget host; render and the clipboard owner need
    // Qt GUI too. The rest is the command line, which needs no display and starts without it.
    if (argc == 1 || std::strcmp(argv[1], WidgetRenderCommand::name) == 0
        || std::strcmp(argv[1], ClipboardHandoff::ownerArgument) == 0)
        return runGui(argc, argv);
    return WidgetCommandLine::run(argc, argv);
}
