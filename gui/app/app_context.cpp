#include "gui/app/app_context.h"

#include <QCoreApplication>
#include <QThread>
#include <future>

#include "core/host/host.h"
#include "core/host/messages.h"

namespace pgr::gui {

std::unique_ptr<AppContext> AppContext::create(const ProgramSettingsSources& sources, Host& host,
                                               std::chrono::milliseconds volumeLimit) {
    auto ctx = std::make_unique<AppContext>();
    ctx->settings = readIniSettings(sources, &host);
    if (!ctx->settings.dataPath.empty()) {
        ctx->ini = std::make_unique<TIni>(ctx->settings.dataPath + kIniFileName, host);
        if (!ctx->ini->isOpen()) host.errorBox(std::string(messageText(51)) + ctx->settings.dataPath + kIniFileName);
    } else {
        host.errorBox(std::string(messageText(51)) + kIniFileName);
    }
    setDefaultOptions(*ctx->options);
    setDefaultListOptions(ctx->listOptions);
    if (ctx->ini && ctx->ini->isOpen()) {
        TOptionsRec stored{};
        if (ctx->ini->load(kOptionsEntry, &stored, sizeof stored)) *ctx->options = stored;
        TListOptions list{};
        if (ctx->ini->load(kListOptionsEntry, &list, sizeof list)) ctx->listOptions = list;
        correctListOptions(ctx->listOptions);
    }
    // The drive list asks every volume at once with a time limit; the GUI keeps
    // painting (the splash) while it waits.
    DriveSources src;
    src.timeLimit = volumeLimit;
    TDriveList* list = &ctx->drives;
    auto done = std::async(std::launch::async, [list, src] { return buildDriveList(*list, src); });
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
    }
    done.get();
    return ctx;
}

bool AppContext::saveOptions(Host& host) {
    if (!ini || !ini->isOpen()) return false;
    const bool ok = ini->save(kOptionsEntry, options.get(), sizeof(TOptionsRec)) &&
                    ini->save(kListOptionsEntry, &listOptions, sizeof listOptions);
    if (!ok) host.errorBox("Error in saveOptions");
    return ok;
}

}  // namespace pgr::gui
