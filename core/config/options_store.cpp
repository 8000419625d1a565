#include "core/config/options_store.h"

#include "core/config/tini.h"
#include "core/host/host.h"

namespace pgr {

bool loadOptions(TIni& ini, TOptionsRec& opt) {
    // Read over the defaults, so that a value cut short by a damaged file
    // keeps defaults for the rest rather than stale bytes.
    TOptionsRec rec;
    setDefaultOptions(rec);
    const bool found = ini.load(kOptionsEntry, &rec, sizeof rec);
    opt = rec;
    return found;
}

bool loadListOptions(TIni& ini, TListOptions& list, const TListOptions& gridDefaults) {
    TListOptions rec = gridDefaults;
    const bool found = ini.load(kListOptionsEntry, &rec, sizeof rec);
    if (found) {
        correctListOptions(rec);
    } else {
        if (rec.fontSize == 0) rec.fontSize = kDefaultFontSize;
        // The grid's own name is still a name the painter must be able to use.
        if (rec.fontName[0] == '\0' || rec.fontName[sizeof rec.fontName - 1] != '\0') correctListOptions(rec);
    }
    list = rec;
    return found;
}

bool loadListOptions(TIni& ini, TListOptions& list) {
    TListOptions defaults;
    setDefaultListOptions(defaults);
    return loadListOptions(ini, list, defaults);
}

bool saveOptions(TIni& ini, const TOptionsRec& opt, TListOptions& list, Host& host) {
    bool ok = true;
    if (!ini.save(kOptionsEntry, &opt, sizeof opt)) {
        host.errorBox("Error in saveOptions");
        ok = false;
    }
    if (list.fontSize == 0) list.fontSize = kDefaultFontSize;
    if (!ini.save(kListOptionsEntry, &list, sizeof list)) {
        host.errorBox("Error in saveOptions (listOpt)");
        ok = false;
    }
    return ok;
}

bool saveListOptions(TIni& ini, const TListOptions& list, Host& host) {
    if (ini.save(kListOptionsEntry, &list, sizeof list)) return true;
    host.errorBox("Error in saveOptions (listOpt)");
    return false;
}

}  // namespace pgr
