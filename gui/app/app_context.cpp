#include "gui/app/app_context.h"

#include <QCoreApplication>
#include <QThread>

#include "core/config/options_store.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "gui/progress/work_aside.h"

namespace pgr::gui {

std::unique_ptr<AppContext> AppContext::create(const ProgramSettingsSources& sources, Host& host,
                                               std::chrono::milliseconds volumeLimit) {
    auto ctx = std::make_unique<AppContext>();
    ctx->settings = readIniSettings(sources, &host);
    if (!ctx->settings.dataPath.empty()) {
        ctx->ini = std::make_unique<TIni>(ctx->settings.dataPath + kIniFileName, host);
        if (!ctx->ini->isOpen() && !ctx->ini->reportedFailure())
            host.errorBox(std::string(messageText(Msg::CannotOpen)) + ctx->settings.dataPath + kIniFileName);
    } else {
        host.errorBox(std::string(messageText(Msg::CannotOpen)) + kIniFileName);
    }
    if (ctx->ini) {
        loadOptions(*ctx->ini, *ctx->options);
        ctx->startNoticeLoaded = ctx->options->optStartNotice;
        loadListOptions(*ctx->ini, ctx->listOptions);
        loadTextRegex(*ctx->ini, *ctx->textRegex);
    } else {
        setDefaultOptions(*ctx->options);
        setDefaultListOptions(ctx->listOptions);
    }
    // The drive list asks every volume at once with a time limit; the GUI keeps
    // painting (the splash) while it waits.
    DriveSources src;
    src.timeLimit = volumeLimit;
    TDriveList* list = &ctx->drives;
    if (QCoreApplication::instance() != nullptr)
        runOffTheGuiThread([list, src] { buildDriveList(*list, src); }, {});
    else
        buildDriveList(*list, src);
    return ctx;
}

bool AppContext::saveOptions(Host& host) {
    // An unusable store fails each save with its box: the user learns that
    // the options changed in this run are not kept.
    if (!ini) {
        host.errorBox("Error in saveOptions");
        return false;
    }
    return pgr::saveOptions(*ini, *options, listOptions, host);
}

void AppContext::storeStartNotice(bool showAgain, Host& host) {
    options->optStartNotice = showAgain ? 1 : 0;
    if (startNoticeLoaded == options->optStartNotice) return;
    if (saveOptions(host)) startNoticeLoaded = options->optStartNotice;
}

void AppContext::takeStartNoticeFromStore(Host& host) {
    if (!ini || !ini->isOpen() || options->optStartNotice != startNoticeLoaded) return;
    // The store as it is on disk now: this copy's open file is the one it
    // read at start, and another copy replaces the file whole when it saves.
    TIni current(ini->path(), host);
    auto stored = std::make_unique<TOptionsRec>();
    if (current.isOpen() && loadOptions(current, *stored)) {
        options->optStartNotice = stored->optStartNotice;
        startNoticeLoaded = stored->optStartNotice;
    }
}

}  // namespace pgr::gui
