/*
 * Keeps named parameter sets: the index section maps each name to a file in the data folder, and
 * such a file holds one TExtPar as readable ini text. ParamSets holds the index in memory and
 * rewrites it when a name is added or removed. setFileOf and loadSetFile translate between record
 * and ini text and must agree on sections, keys and the order of the folder keys. Dates and times
 * are text in the caller's formats, so a set reads back properly only under formats that match
 * those it was written with.
 */
#include "gui/pages/param_sets.h"

#include <QLocale>
#include <cerrno>
#include <cstring>

#include "core/config/ini_file.h"
#include "core/host/host.h"
#include "core/platform/delete.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"
#include "gui/dialogs/day_count.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

namespace {
constexpr const char* kNamesSection = "ParamNames";
}

SetDateFormats SetDateFormats::system() {
    const QLocale loc = QLocale::system();
    return {loc.dateFormat(QLocale::ShortFormat), loc.timeFormat(QLocale::LongFormat)};
}

// Pads to three digits: 7 gives "paramfile_007.ini". nextParamFileNumber reads three characters
// after the underscore, so the two must change together.
QString paramFileName(int n) { return QStringLiteral("paramfile_%1.ini").arg(n, 3, 10, QLatin1Char('0')); }

ParamSets::ParamSets(std::string dataPath) : dataPath_(std::move(dataPath)) {}

void ParamSets::loadParamNames() {
    IniFile ini;
    try {
        ini = IniFile::load(indexPath());
    } catch (const std::exception&) {
        return;  // an unreadable index lists no names; the sets already known stay
    }
    for (const std::string& key : ini.keys(kNamesSection)) {
        const QString name = fromBytes(key);
        // Names already in memory win over the index, so a repeated call adds only new ones.
        if (indexOf(name) >= 0) continue;
        std::string value = ini.readString(kNamesSection, key, "");
        // The placeholder keeps a name without a file in the list. It has no underscore, so
        // nextParamFileNumber passes over it.
        if (value.empty()) value = "*******";
        names_.emplace_back(name, fromBytes(value));
    }
}

// Case is ignored, so "Photos" and "photos" are the same set. The first match counts; -1 means
// unknown.
int ParamSets::indexOf(const QString& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i].first.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

int ParamSets::nextParamFileNumber() const {
    // With k names at most k numbers are taken, so one of 0..k is free. That is why the vector has
    // one place more than there are names, why larger numbers can be ignored, and why the search
    // below ends inside it. Files 000, 001 and 003 mark three of four places and give 2.
    std::vector<bool> used(names_.size() + 1, false);
    for (const auto& [name, file] : names_) {
        const int us = file.indexOf(QLatin1Char('_'));
        if (us < 0) continue;
        bool ok = false;
        const int n = file.mid(us + 1, 3).toInt(&ok);
        if (ok && n >= 0 && n < static_cast<int>(used.size())) used[static_cast<std::size_t>(n)] = true;
    }
    int n = 0;
    while (used[static_cast<std::size_t>(n)]) ++n;
    return n;
}

bool ParamSets::writeIndex() const {
    IniFile ini;
    try {
        // Loading first preserves the other sections of the index file. If the load throws, ini
        // stays empty and the index is written from names_ alone.
        ini = IniFile::load(indexPath());
    } catch (const std::exception&) {
    }
    // Without this, names removed from names_ would live on in the file.
    ini.eraseSection(kNamesSection);
    for (const auto& [name, file] : names_) {
        try {
            ini.writeString(kNamesSection, toBytes(name), toBytes(file));
        } catch (const std::invalid_argument&) {
            // A name that an ini key cannot hold ("=" in it) stays for this run only.
        }
    }
    return ini.save(indexPath());
}

// The name must not be in the list yet: indexOf would find only the older entry. When false is
// returned the index was not written, but the name stays in memory for this run.
bool ParamSets::addName(const QString& name) {
    names_.emplace_back(name, paramFileName(nextParamFileNumber()));
    return writeIndex();
}

// An empty result means either an unknown name or a refused file name.
std::string ParamSets::setPath(const QString& name) const {
    const int i = indexOf(name);
    if (i < 0) return {};
    // A set's file is always a plain name inside the data folder, whatever the index says.
    const QString file = names_[static_cast<std::size_t>(i)].second;
    if (file.contains(QLatin1Char('/')) || file == QLatin1String("..") || file == QLatin1String("."))
        return {};
    // The parts are joined without a separator, so dataPath_ has to end with one.
    return dataPath_ + toBytes(file);
}

// The return value tells whether the name was known, deleted whether its file is out of the way.
// The name is dropped even if the file could not be deleted.
bool ParamSets::removeName(const QString& name, bool& deleted) {
    deleted = true;
    const int i = indexOf(name);
    if (i < 0) return false;
    const std::string path = setPath(name);
    // A file that was already gone counts as deleted, and so does a refused path, for which no
    // deletion is tried. errno has to be read before another call can change it.
    if (!path.empty() && !deleteFileForced(path) && errno != ENOENT) deleted = false;
    names_.erase(names_.begin() + i);
    writeIndex();
    return true;
}

namespace {

// Writes three keys per folder, in the order path, use, subfolders; entry 2 of the search folders
// gives "2", "2_ParPathSearch" and "2_ParPathSub". readFolders goes by position and ignores key
// names, so this order is the file format. Empty entries are left out whole, which keeps the
// groups of three intact.
void writeFolders(IniFile& ini, const char* section, const char (&folders)[kListEntries][kPathSize],
                  const std::uint8_t (&use)[kListEntries], const std::uint8_t (&sub)[kListEntries],
                  const char* useKey, const char* subKey) {
    for (std::size_t i = 0; i < kListEntries; ++i) {
        const std::string_view p = entryText(folders, i);
        if (p.empty()) continue;
        const std::string k = std::to_string(i);
        ini.writeString(section, k, p);
        ini.writeBool(section, k + "_" + useKey, use[i] != 0);
        ini.writeBool(section, k + "_" + subKey, sub[i] != 0);
    }
}

void writeMasks(IniFile& ini, const char* section, const char (&masks)[kListEntries][kMaskSize]) {
    for (std::size_t i = 0; i < kListEntries; ++i) {
        const std::string_view m = entryText(masks, i);
        if (!m.empty()) ini.writeString(section, std::to_string(i), m);
    }
}

std::string dateText(double d, const SetDateFormats& f) { return toBytes(dayCountToDate(d).toString(f.date)); }
std::string timeText(double d, const SetDateFormats& f) { return toBytes(dayCountToTime(d).toString(f.time)); }

// Values of a section in file order.
std::vector<std::string> values(const IniFile& ini, const char* section) {
    std::vector<std::string> out;
    for (const std::string& k : ini.keys(section)) out.push_back(ini.readString(section, k, ""));
    return out;
}

// Packs the masks from entry 0 whatever their keys were: "*.c", an empty value and "*.h" fill
// entries 0 and 1. Entries past the last mask are not touched, so the caller clears the record
// first.
void readMasks(const IniFile& ini, const char* section, char (&masks)[kListEntries][kMaskSize]) {
    std::size_t n = 0;
    for (const std::string& v : values(ini, section)) {
        if (n >= kMaxGridFolders) break;
        if (v.empty()) continue;
        setEntryText(masks, n++, v);
    }
}

void readFolders(const IniFile& ini, const char* section, char (&folders)[kListEntries][kPathSize],
                 std::uint8_t (&use)[kListEntries], std::uint8_t (&sub)[kListEntries]) {
    const std::vector<std::string> v = values(ini, section);
    std::size_t n = 0;
    // Steps through groups of path, use and subfolders. A cut-off last group gets its lacking
    // flags as off: seven values give folders at 0, 3 and 6, the third with both flags 0.
    for (std::size_t i = 0; i < v.size() && n < kMaxGridFolders; i += 3) {
        setEntryText(folders, n, v[i]);
        use[n] = i + 1 < v.size() && v[i + 1] == "1";
        sub[n] = i + 2 < v.size() && v[i + 2] == "1";
        ++n;
    }
}

}  // namespace

IniFile setFileOf(const TExtPar& par, AppState state, const SetDateFormats& fmt, Host& host) {
    IniFile ini;
    writeMasks(ini, "ParFiles", par.inclMasks);
    writeFolders(ini, "ParPaths", par.searchFolders, par.searchFlags, par.searchSubdirFlags, "ParPathSearch",
                 "ParPathSub");
    writeMasks(ini, "ParFilesExcl", par.exclMasks);
    writeFolders(ini, "ParPathsExcl", par.exclFolders, par.exclFlags, par.exclSubdirFlags, "cParPathExclSearch",
                 "cParPathExclSub");
    // Only the fields of the chosen mode are written, here and for the date; values left in the
    // record for another mode do not survive a save and load.
    ini.writeString("ParSize", "ParSizeType", getCriterionText(par.sizeMode));
    if (par.sizeMode == cmSpecific) {
        // The whole 64-bit value: sizes of 2 GiB and more must come back as they went.
        ini.writeInteger("ParSize", "ParSizeFrom", par.sizeValue);
        ini.writeString("ParSize", "ParSizeMeasureFrom", getMeasureText(par.sizeUnit, host));
        ini.writeString("ParSize", "ParSizeCompare", getCompareText(par.sizeCompare));
    } else if (par.sizeMode == cmRange) {
        ini.writeInteger("ParSize", "ParSizeFrom", par.sizeLow);
        ini.writeString("ParSize", "ParSizeMeasureFrom", getMeasureText(par.sizeLowUnit, host));
        ini.writeInteger("ParSize", "ParSizeTo", par.sizeHigh);
        ini.writeString("ParSize", "ParSizeMeasureTo", getMeasureText(par.sizeHighUnit, host));
    }
    ini.writeString("ParDate", "ParDateType", getCriterionText(par.dateMode));
    if (par.dateMode == cmSpecific) {
        ini.writeString("ParDate", "ParDateFrom", dateText(par.date, fmt));
        ini.writeString("ParDate", "ParTimeFrom", timeText(par.time, fmt));
        // Date comparisons have their own pair of functions, getCompareText2 here and
        // getCompareType2 in loadSetFile, apart from the pair used for sizes.
        ini.writeString("ParDate", "ParDateCompare", getCompareText2(par.dateCompare));
    } else if (par.dateMode == cmRange) {
        ini.writeString("ParDate", "ParDateFrom", dateText(par.rangeStartDate, fmt));
        ini.writeString("ParDate", "ParTimeFrom", timeText(par.rangeStartTime, fmt));
        ini.writeString("ParDate", "ParDateTo", dateText(par.rangeEndDate, fmt));
        ini.writeString("ParDate", "ParTimeTo", timeText(par.rangeEndTime, fmt));
    }
    ini.writeBool("ParAttr", "ParArchive", par.attrArchive != 0);
    ini.writeBool("ParAttr", "ParRdOnly", par.attrReadOnly != 0);
    ini.writeBool("ParAttr", "ParHidden", par.attrHidden != 0);
    ini.writeBool("ParAttr", "ParSystem", par.attrSystem != 0);
    // A set saved under another function has no "ParSame" section; loaded for FindDuplicates it
    // gives all three flags as 0.
    if (state == AppState::FindDuplicates) {
        ini.writeBool("ParSame", "ParSameCont", par.sameContent != 0);
        ini.writeBool("ParSame", "ParSameName", par.sameFilename != 0);
        ini.writeBool("ParSame", "ParSameIgnore", par.ignoreExt != 0);
    }
    return ini;
}

void loadSetFile(const IniFile& ini, TExtPar& par, AppState state, const SetDateFormats& fmt, Host& host,
                 double now) {
    // The readers fill only the entries they find and the branches below only the chosen mode's
    // fields, so remains of the previous set would show through without this. It also requires
    // TExtPar to stay plain data.
    std::memset(&par, 0, sizeof par);
    readMasks(ini, "ParFiles", par.inclMasks);
    readFolders(ini, "ParPaths", par.searchFolders, par.searchFlags, par.searchSubdirFlags);
    readMasks(ini, "ParFilesExcl", par.exclMasks);
    readFolders(ini, "ParPathsExcl", par.exclFolders, par.exclFlags, par.exclSubdirFlags);

    // A missing date, or one that does not fit fmt.date, becomes now; readTime falls back to 0.0,
    // which is midnight.
    auto readDate = [&](const char* key) {
        const QDate d = QDate::fromString(fromBytes(ini.readString("ParDate", key, "")), fmt.date);
        return d.isValid() ? dateToDayCount(d) : now;
    };
    auto readTime = [&](const char* key) {
        const QTime t = QTime::fromString(fromBytes(ini.readString("ParDate", key, "")), fmt.time);
        return t.isValid() ? timeToDayFraction(t) : 0.0;
    };
    // The mode has to be known first, because "ParSizeFrom" belongs to sizeValue in one mode and
    // to sizeLow in the other. A missing type reads as "ignore".
    par.sizeMode = static_cast<std::uint8_t>(getCriterionType(ini.readString("ParSize", "ParSizeType", "ignore")));
    if (par.sizeMode == cmSpecific) {
        par.sizeValue = ini.readInt64("ParSize", "ParSizeFrom", 0);
        par.sizeUnit = static_cast<std::uint8_t>(
            getMeasureType(ini.readString("ParSize", "ParSizeMeasureFrom", "byte(s)"), host));
        par.sizeCompare =
            static_cast<std::uint8_t>(getCompareType(ini.readString("ParSize", "ParSizeCompare", "equals"), host));
    } else if (par.sizeMode == cmRange) {
        par.sizeLow = ini.readInt64("ParSize", "ParSizeFrom", 0);
        par.sizeLowUnit = static_cast<std::uint8_t>(
            getMeasureType(ini.readString("ParSize", "ParSizeMeasureFrom", "byte(s)"), host));
        par.sizeHigh = ini.readInt64("ParSize", "ParSizeTo", 0);
        par.sizeHighUnit = static_cast<std::uint8_t>(
            getMeasureType(ini.readString("ParSize", "ParSizeMeasureTo", "byte(s)"), host));
    }
    par.dateMode = static_cast<std::uint8_t>(getCriterionType(ini.readString("ParDate", "ParDateType", "ignore")));
    if (par.dateMode == cmSpecific) {
        par.date = readDate("ParDateFrom");
        par.time = readTime("ParTimeFrom");
        par.dateCompare = static_cast<std::uint8_t>(
            getCompareType2(ini.readString("ParDate", "ParDateCompare", "equals"), host));
        // Dates the mode does not use are set to now, here and in the other branches, instead of
        // keeping the day count 0 left by the memset.
        par.rangeStartDate = par.rangeEndDate = now;
    } else if (par.dateMode == cmRange) {
        par.rangeStartDate = readDate("ParDateFrom");
        par.rangeStartTime = readTime("ParTimeFrom");
        par.rangeEndDate = readDate("ParDateTo");
        par.rangeEndTime = readTime("ParTimeTo");
        par.date = now;
    } else {
        par.date = par.rangeStartDate = par.rangeEndDate = now;
    }
    // Only the exact text "1" switches an attribute on; a missing key or other text leaves it off.
    par.attrArchive = ini.readString("ParAttr", "ParArchive", "0") == "1";
    par.attrReadOnly = ini.readString("ParAttr", "ParRdOnly", "0") == "1";
    par.attrHidden = ini.readString("ParAttr", "ParHidden", "0") == "1";
    par.attrSystem = ini.readString("ParAttr", "ParSystem", "0") == "1";
    if (state == AppState::FindDuplicates) {
        par.sameContent = ini.readString("ParSame", "ParSameCont", "0") == "1";
        par.sameFilename = ini.readString("ParSame", "ParSameName", "0") == "1";
        par.ignoreExt = ini.readString("ParSame", "ParSameIgnore", "0") == "1";
    }
}

}  // namespace pgr::gui
