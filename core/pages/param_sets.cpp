/*
 * Keeps named sets of search parameters, each in its own ini file in the data folder, with an
 * index file that maps the name to the file. TParamSets works on a list of names in memory, which
 * loadParamNames fills from the index; saving, loading and deleting look names up only in that
 * list, so it has to be loaded first. Changes to the names go to both the list and the index.
 * writeParamSet and readParamSet translate between the record and the ini sections and must agree
 * on keys and modes.
 */
#include "core/pages/param_sets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/config/ini_file.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/search/criteria.h"

namespace pgr {

namespace {

constexpr const char* kSecFiles = "ParFiles";
constexpr const char* kSecPaths = "ParPaths";
constexpr const char* kSecFilesExcl = "ParFilesExcl";
constexpr const char* kSecPathsExcl = "ParPathsExcl";
constexpr const char* kSecSize = "ParSize";
constexpr const char* kSecDate = "ParDate";
constexpr const char* kSecAttr = "ParAttr";
constexpr const char* kSecSame = "ParSame";
// readMasks stops at this many masks, however many keys the section has.
constexpr std::size_t kMaxSetMasks = 100;

// Strips blanks and tabs only. The result is a view into the argument, which must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const char* flagText(std::uint8_t v) {
    return v ? "1" : "0";
}

// Builds the key that ties a flag to its folder: index 3 with "ParPathSub" gives "3_ParPathSub".
std::string indexKey(std::size_t i, const char* suffix) {
    return std::to_string(i) + "_" + suffix;
}

// The key is the slot number and empty slots are left out, so masks in slots 0 and 2 are written
// under "0" and "2". readMasks closes such gaps when it loads them.
template <std::size_t N>
void writeMasks(IniFile& ini, const char* section, const char (&list)[kListEntries][N]) {
    for (std::size_t i = 0; i < kListEntries; ++i) {
        std::string_view m = entryText(list, i);
        if (!m.empty()) ini.writeString(section, std::to_string(i), m);
    }
}

// Each folder takes three entries sharing its slot number, for example "3", "3_ParPathSearch" and
// "3_ParPathSub". The flags of an empty slot are not written.
template <std::size_t N>
void writeFolders(IniFile& ini, const char* section, const char (&folders)[kListEntries][N],
                  const std::uint8_t (&flags)[kListEntries], const std::uint8_t (&subdir)[kListEntries],
                  const char* flagKey, const char* subKey) {
    for (std::size_t i = 0; i < kListEntries; ++i) {
        std::string_view p = entryText(folders, i);
        if (p.empty()) continue;
        ini.writeString(section, std::to_string(i), p);
        ini.writeString(section, indexKey(i, flagKey), flagText(flags[i]));
        ini.writeString(section, indexKey(i, subKey), flagText(subdir[i]));
    }
}

// Takes the values in the order keys gives them and ignores what the keys are called. Slots after
// the last mask are left alone, so the caller must have cleared the list.
template <std::size_t N>
void readMasks(const IniFile& ini, const char* section, char (&list)[kListEntries][N]) {
    std::size_t n = 0;
    for (const std::string& key : ini.keys(section)) {
        if (n >= kMaxSetMasks) break;
        std::string value = ini.readString(section, key, "");
        if (value.empty()) continue;  // an empty entry would end the list for every reader
        setFixedText(list[n++], value);
    }
}

// Accepts one to three digits, "0" to "999". This tells a folder's key from its flag keys in the
// same section: "3" passes, "3_ParPathSub" does not.
bool isIndex(std::string_view s) {
    if (s.empty() || s.size() > 3) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Folders are matched to their flags by the index in the key, so a file edited
// by hand (a flag line lost or moved) never gives one folder another's flags.
template <std::size_t N>
void readFolders(const IniFile& ini, const char* section, char (&folders)[kListEntries][N],
                 std::uint8_t (&flags)[kListEntries], std::uint8_t (&subdir)[kListEntries],
                 const char* flagKey, const char* subKey) {
    std::size_t n = 0;
    for (const std::string& key : ini.keys(section)) {
        // The limit counts folders stored, not keys seen, so flag keys and empty paths do not use
        // it up.
        if (n >= kMaxGridFolders) break;
        if (!isIndex(key)) continue;
        std::string path = ini.readString(section, key, "");
        if (path.empty()) continue;
        setFixedText(folders[n], path);
        // The flags are looked up by the number in the key, while n is the slot being filled. With
        // folders under "0" and "4", the second goes to slot 1 but takes its flags from the "4_"
        // keys. A missing flag, or one other than "1", counts as off.
        flags[n] = ini.readString(section, key + "_" + flagKey, "") == "1" ? 1 : 0;
        subdir[n] = ini.readString(section, key + "_" + subKey, "") == "1" ? 1 : 0;
        ++n;
    }
}

// A missing key reads as off, which is also what a cleared record holds.
std::uint8_t readFlag(const IniFile& ini, const char* section, const char* key) {
    return ini.readBool(section, key, false) ? 1 : 0;
}

// The record keeps modes, units and comparisons in single bytes; a value above 255 would lose its
// upper bits here.
std::uint8_t code(int v) {
    return static_cast<std::uint8_t>(v);
}

// A name becomes a key of "pgrPar.ini"; these would change what the file says.
bool usableAsKey(std::string_view name) {
    if (name.empty()) return false;
    // An equals sign would end the key too early when the file is read, and a line break would
    // split the entry in two.
    if (name.find_first_of("=\r\n") != std::string_view::npos) return false;
    char c = name.front();
    // These characters have a meaning only at the start of a line, so "a#b" is accepted and "#a"
    // is not.
    return c != '[' && c != ';' && c != '#';
}

// A file name from the index must stay inside the data folder.
bool plainFileName(std::string_view f) {
    // Without a slash the name cannot lead into another folder, and "." and ".." would name
    // folders themselves. A zero byte would cut the path short where it is passed on as a C
    // string.
    return !f.empty() && f != "." && f != ".." && f.find('/') == std::string_view::npos &&
           f.find('\0') == std::string_view::npos;
}

// With Msg::LoadParamsCaption the result reads "Load Parameters - Cannot open", followed by the
// path and a full stop.
std::string cannotOpen(Msg operationMessage, const std::string& path) {
    return formatMessage(messageText(Msg::CannotOpenFor), {messageText(operationMessage), path});
}

}  // namespace

// Pads the number to three places with blanks and then turns them into zeros: 7 becomes "  7",
// then "007", and the name is "paramfile_007.ini". nextParamFileNumber finds the number again as
// the three characters after the underscore, so both must change together.
std::string paramFileName(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%3d", number);
    std::string n(digits);
    for (char& c : n)
        if (c == ' ') c = '0';
    return "paramfile_" + n + ".ini";
}

// Writes only the values that the chosen size and date modes use. Nothing already in ini is
// removed, so the caller should pass an empty one; otherwise values of a mode no longer chosen
// would remain.
void writeParamSet(IniFile& ini, const TExtPar& par, AppState state, const DateTimeFormats& fmt, Host& host) {
    writeMasks(ini, kSecFiles, par.inclMasks);
    writeFolders(ini, kSecPaths, par.searchFolders, par.searchFlags, par.searchSubdirFlags, "ParPathSearch",
                 "ParPathSub");
    writeMasks(ini, kSecFilesExcl, par.exclMasks);
    writeFolders(ini, kSecPathsExcl, par.exclFolders, par.exclFlags, par.exclSubdirFlags,
                 "cParPathExclSearch", "cParPathExclSub");

    // Sizes are written whole: a size of 2 GiB or more must not come back as
    // its low 32 bits (files holding the old form still read as they were).
    ini.writeString(kSecSize, "ParSizeType", getCriterionText(par.sizeMode));
    // "ParSizeFrom" holds the single size in one mode and the lower bound in the other. Only
    // "ParSizeType" tells them apart, so readParamSet has to read the type first.
    if (par.sizeMode == cmSpecific) {
        ini.writeInteger(kSecSize, "ParSizeFrom", par.sizeValue);
        ini.writeString(kSecSize, "ParSizeMeasureFrom", getMeasureText(par.sizeUnit, host));
        ini.writeString(kSecSize, "ParSizeCompare", getCompareText(par.sizeCompare));
    } else if (par.sizeMode == cmRange) {
        ini.writeInteger(kSecSize, "ParSizeFrom", par.sizeLow);
        ini.writeString(kSecSize, "ParSizeMeasureFrom", getMeasureText(par.sizeLowUnit, host));
        ini.writeInteger(kSecSize, "ParSizeTo", par.sizeHigh);
        ini.writeString(kSecSize, "ParSizeMeasureTo", getMeasureText(par.sizeHighUnit, host));
    }

    ini.writeString(kSecDate, "ParDateType", getCriterionText(par.dateMode));
    // Dates and times are written as text in the formats of fmt. They must be read with the same
    // formats, or they may fail to parse and be replaced by the fallbacks in readParamSet.
    if (par.dateMode == cmSpecific) {
        ini.writeString(kSecDate, "ParDateFrom", formatDateText(par.date, fmt));
        ini.writeString(kSecDate, "ParTimeFrom", formatTimeText(par.time, fmt));
        ini.writeString(kSecDate, "ParDateCompare", getCompareText2(par.dateCompare));
    } else if (par.dateMode == cmRange) {
        ini.writeString(kSecDate, "ParDateFrom", formatDateText(par.rangeStartDate, fmt));
        ini.writeString(kSecDate, "ParTimeFrom", formatTimeText(par.rangeStartTime, fmt));
        ini.writeString(kSecDate, "ParDateTo", formatDateText(par.rangeEndDate, fmt));
        ini.writeString(kSecDate, "ParTimeTo", formatTimeText(par.rangeEndTime, fmt));
    }

    ini.writeString(kSecAttr, "ParArchive", flagText(par.attrArchive));
    ini.writeString(kSecAttr, "ParRdOnly", flagText(par.attrReadOnly));
    ini.writeString(kSecAttr, "ParHidden", flagText(par.attrHidden));
    ini.writeString(kSecAttr, "ParSystem", flagText(par.attrSystem));

    // Sets saved by other functions have no such section; readParamSet copes with that when a
    // duplicate search loads one.
    if (state == AppState::FindDuplicates) {
        ini.writeString(kSecSame, "ParSameCont", flagText(par.sameContent));
        ini.writeString(kSecSame, "ParSameName", flagText(par.sameFilename));
        ini.writeString(kSecSame, "ParSameIgnore", flagText(par.ignoreExt));
    }
}

void readParamSet(const IniFile& ini, TExtPar& par, AppState state, const DateTimeFormats& fmt, Host& host,
                  double now) {
    // Everything starts at zero, so unused mask and folder slots are empty and values that the
    // modes leave out are not carried over from earlier contents. This requires TExtPar to remain
    // a plain record without members that manage memory.
    std::memset(&par, 0, sizeof par);
    readMasks(ini, kSecFiles, par.inclMasks);
    readFolders(ini, kSecPaths, par.searchFolders, par.searchFlags, par.searchSubdirFlags, "ParPathSearch",
                "ParPathSub");
    readMasks(ini, kSecFilesExcl, par.exclMasks);
    readFolders(ini, kSecPathsExcl, par.exclFolders, par.exclFlags, par.exclSubdirFlags, "cParPathExclSearch",
                "cParPathExclSub");

    par.sizeMode = code(getCriterionType(ini.readString(kSecSize, "ParSizeType", "")));
    if (par.sizeMode == cmSpecific) {
        par.sizeValue = ini.readInt64(kSecSize, "ParSizeFrom", 0);
        par.sizeUnit = code(getMeasureType(ini.readString(kSecSize, "ParSizeMeasureFrom", ""), host));
        par.sizeCompare = code(getCompareType(ini.readString(kSecSize, "ParSizeCompare", ""), host));
    } else if (par.sizeMode == cmRange) {
        par.sizeLow = ini.readInt64(kSecSize, "ParSizeFrom", 0);
        par.sizeLowUnit = code(getMeasureType(ini.readString(kSecSize, "ParSizeMeasureFrom", ""), host));
        par.sizeHigh = ini.readInt64(kSecSize, "ParSizeTo", 0);
        par.sizeHighUnit = code(getMeasureType(ini.readString(kSecSize, "ParSizeMeasureTo", ""), host));
    }

    // A missing or unreadable date becomes now instead of making the whole load fail.
    auto readDate = [&](const char* key) {
        return parseDateText(ini.readString(kSecDate, key, ""), fmt).value_or(now);
    };
    // A missing or unreadable time becomes midnight.
    auto readTime = [&](const char* key) {
        return parseTimeText(ini.readString(kSecDate, key, ""), fmt).value_or(0.0);
    };
    par.dateMode = code(getCriterionType(ini.readString(kSecDate, "ParDateType", "")));
    // The dates a mode does not use are set to now (times to 0:00), so that
    // the date dialog opens on today.
    par.date = par.rangeStartDate = par.rangeEndDate = now;
    if (par.dateMode == cmSpecific) {
        par.date = readDate("ParDateFrom");
        par.time = readTime("ParTimeFrom");
        par.dateCompare = code(getCompareType2(ini.readString(kSecDate, "ParDateCompare", ""), host));
    } else if (par.dateMode == cmRange) {
        par.rangeStartDate = readDate("ParDateFrom");
        par.rangeStartTime = readTime("ParTimeFrom");
        par.rangeEndDate = readDate("ParDateTo");
        par.rangeEndTime = readTime("ParTimeTo");
    }

    par.attrArchive = readFlag(ini, kSecAttr, "ParArchive");
    par.attrReadOnly = readFlag(ini, kSecAttr, "ParRdOnly");
    par.attrHidden = readFlag(ini, kSecAttr, "ParHidden");
    par.attrSystem = readFlag(ini, kSecAttr, "ParSystem");

    // The three flags are read only for this function and stay 0 for the others. A set saved by
    // another function gives 0 for all three here, and the check at the end then turns on
    // comparison by content.
    if (state == AppState::FindDuplicates) {
        par.sameContent = readFlag(ini, kSecSame, "ParSameCont");
        par.sameFilename = readFlag(ini, kSecSame, "ParSameName");
        par.ignoreExt = readFlag(ini, kSecSame, "ParSameIgnore");
        // A duplicate search compares by content or by name, never by neither.
        if (!par.sameContent && !par.sameFilename) par.sameContent = 1;
    }
}

TParamSets::TParamSets(std::string dataFolder, Host& host, DateTimeFormats fmt)
    : dataFolder_(std::move(dataFolder)), host_(host), fmt_(std::move(fmt)) {
    // Paths are built by plain concatenation, so "data" becomes "data/". An empty folder stays
    // empty, because adding a slash would turn it into the root folder.
    if (!dataFolder_.empty() && dataFolder_.back() != '/') dataFolder_ += '/';
}

// The name list stores a bare pointer, while owned_ keeps the object alive. When the list refuses
// the name, the object is freed on return and nothing has changed.
bool TParamSets::addName(const std::string& name, const std::string& file) {
    auto value = std::make_unique<TmyString>(file);
    if (paramNameList_.addUnique(name, value.get()) < 0) return false;
    owned_.push_back(std::move(value));
    return true;
}

void TParamSets::removeName(std::string_view name) {
    int i = paramNameList_.indexOf(name);
    if (i < 0) return;
    // The pointer is fetched while the list entry still exists. The entry goes next and the object
    // last, so the list never refers to a freed object.
    TmyString* value = paramNameList_.objectAt(i);
    paramNameList_.deleteAt(i);
    std::erase_if(owned_, [value](const std::unique_ptr<TmyString>& p) { return p.get() == value; });
}

// Rebuilds the list from the index file and returns the names sorted without regard to case. Only
// the returned copy is sorted. When the index cannot be read, the user is told and the list ends
// up empty, because the old entries are dropped first.
std::vector<std::string> TParamSets::loadParamNames() {
    paramNameList_.clearItems();
    owned_.clear();
    IniFile index;
    try {
        index = IniFile::load(indexPath());
    } catch (const SysError&) {
        host_.errorBox(cannotOpen(Msg::LoadParamsCaption, indexPath()));
    }
    for (const std::string& name : index.keys(kParamNamesSection)) {
        std::string file = index.readString(kParamNamesSection, name, "");
        if (!plainFileName(file)) file = kMissingParamFile;
        addName(name, file);
    }
    std::vector<std::string> sorted = names();
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return compareNoCase(a, b) < 0; });
    return sorted;
}

std::vector<std::string> TParamSets::names() const {
    std::vector<std::string> out;
    for (int i = 0; i < paramNameList_.getCount(); ++i) out.push_back(paramNameList_.keyAt(i));
    return out;
}

// An empty result means the name is not in the list; the save, load and delete methods use it as
// their test for existence.
std::string TParamSets::fileNameOf(std::string_view name) const {
    const TmyString* v = paramNameList_.findObject(name);
    return v ? v->value : std::string();
}

// Returns the lowest number not used by a listed file, so numbers freed by deletion are used
// again: with 0, 1 and 3 taken, the result is 2. It looks at the list only, not at the files in
// the folder.
int TParamSets::nextParamFileNumber() const {
    std::set<std::int64_t> used;
    for (int i = 0; i < paramNameList_.getCount(); ++i) {
        const std::string& f = paramNameList_.objectAt(i)->value;
        std::size_t us = f.find('_');
        // A file name without an underscore holds no number and blocks none.
        if (us == std::string::npos) continue;
        std::int64_t n;
        if (parseIniInteger(std::string_view(f).substr(us + 1, 3), n) && n >= 0) used.insert(n);
    }
    int n = 0;
    while (used.count(n)) ++n;
    return n;
}

// Sets the entry for name, or deletes it when file is null. The index is read afresh from disk and
// only this one key is changed, so the other entries are written back as they were found.
bool TParamSets::writeIndex(const std::string& name, const std::string* file, std::string_view operation) {
    const std::string path = indexPath();
    try {
        IniFile index = IniFile::load(path);
        if (file)
            index.writeString(kParamNamesSection, name, *file);
        else
            index.deleteKey(kParamNamesSection, name);
        // A save that returns false and an exception from loading or saving both end at the error
        // box below.
        if (index.save(path)) return true;
    } catch (const SysError&) {
    }
    host_.errorBox(formatMessage(messageText(Msg::CannotOpenFor), {operation, path}));
    return false;
}

bool TParamSets::saveSearchParam(std::string_view typed, const TExtPar& par, AppState state) {
    const std::string name(cutUtf8(trimmed(typed), kMaxParamNameLength));
    if (name.empty()) {
        host_.errorMessage(Msg::EnterName);
        return false;
    }
    if (!usableAsKey(name)) {
        host_.errorBox("A parameter name cannot contain \"=\" or begin with \"[\", \";\" or \"#\".");
        return false;
    }
    // Only a new name needs a file number and an index entry, and only a new name is held to the
    // limit. A known name keeps its file, whose contents are replaced without a question.
    if (fileNameOf(name).empty()) {
        if (count() >= kMaxParamNames) {
            host_.errorMessage(Msg::MaxParamNames);
            return false;
        }
        const std::string file = paramFileName(nextParamFileNumber());
        addName(name, file);
        if (!writeIndex(name, &file, messageText(Msg::SaveParamsCaption))) {
            // The name was added to the list before the index was written, so it is taken out
            // again to keep the two in step.
            removeName(name);
            return false;
        }
    }
    const std::string path = dataFolder_ + fileNameOf(name);
    if (!saveParams(path, par, state)) {
        host_.errorBox(cannotOpen(Msg::SaveParamsCaption, path));
        return false;
    }
    host_.plainMessage(Msg::ParamsSaved);
    return true;
}

// Every failure is reported to the user here, and par then keeps its old contents, because
// loadParamSet fills it only on success.
bool TParamSets::loadParams(std::string_view typed, TExtPar& par, AppState state) {
    const std::string name(trimmed(typed));
    if (name.empty()) {
        host_.errorMessage(Msg::EnterName);
        return false;
    }
    const std::string file = fileNameOf(name);
    if (file.empty()) {
        host_.errorMessage(Msg::ParamNameMissing);
        return false;
    }
    const std::string path = dataFolder_ + file;
    if (!loadParamSet(path, par, state)) {
        host_.errorBox(cannotOpen(Msg::LoadParamsCaption, path));
        return false;
    }
    host_.plainMessage(Msg::ParamsLoaded);
    return true;
}

// Returns false without a message when there are no sets, the name is unknown or the user
// declines. Errors during the deletion itself are reported by deleteIniParams and writeIndex.
bool TParamSets::deleteSearchPar(std::string_view typed) {
    if (count() == 0) return false;
    const std::string name(trimmed(typed));
    if (name.empty()) {
        host_.errorMessage(Msg::EnterName);
        return false;
    }
    if (fileNameOf(name).empty()) return false;
    if (!host_.confirm("Delete?")) return false;
    deleteIniParams(name);
    return true;
}

bool TParamSets::saveParams(const std::string& path, const TExtPar& par, AppState state) {
    // Starting from an empty IniFile keeps values of previously chosen modes out of the saved set.
    IniFile ini;
    writeParamSet(ini, par, state, fmt_, host_);
    return ini.save(path);
}

bool TParamSets::loadParamSet(const std::string& path, TExtPar& par, AppState state) {
    // A set whose file is gone (or is no file) is not loaded: defaults are
    // not what was saved under its name.
    struct stat st {};
    if (sys::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    IniFile ini;
    try {
        ini = IniFile::load(path);
    } catch (const SysError&) {
        return false;
    }
    // The set is read into a separate record and copied only when complete, since readParamSet
    // begins by clearing its target and an exception would leave the caller's record half filled.
    auto rec = std::make_unique<TExtPar>();
    readParamSet(ini, *rec, state, fmt_, host_, nowDayCount());
    par = *rec;
    return true;
}

// Deletes the set's file first, then its index entry, then the name in memory. The later steps
// still need the name in the list, so removeName has to come last.
void TParamSets::deleteIniParams(std::string_view name) {
    const std::string file = fileNameOf(name);
    if (file.empty()) return;
    if (plainFileName(file) && file != kMissingParamFile) {
        const std::string path = dataFolder_ + file;
        // A file that is already gone counts as deleted, so its entry can still be cleared. errno
        // has to be read directly after the call, before anything else can change it.
        if (!deleteFileForced(path) && errno != ENOENT)
            host_.errorBox(formatMessage(messageText(Msg::CannotDelete), {path}));
    }
    // The key comes from the list rather than from the argument, so the index entry is removed
    // under the spelling it was stored with.
    writeIndex(paramNameList_.keyAt(paramNameList_.indexOf(name)), nullptr, "Delete Parameters");
    removeName(name);
}

}  // namespace pgr
