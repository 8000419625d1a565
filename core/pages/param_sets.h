#pragma once
// Named parameter sets: the index "pgrPar.ini" (section "ParamNames": set name
// = its file name) and one ini file per set, "paramfile_NNN.ini", in the data
// folder. A set holds the extended request without its text-search
// parameters. Both kinds of file are rewritten crash-safely (temporary file,
// then rename), so a crash leaves the old file or the new one, never half.
//
// Every user-facing outcome goes through Host, with the message table's texts.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/date_text.h"
#include "core/base/hashlist.h"
#include "core/base/request_records.h"

namespace pgr {

class Host;
class IniFile;

inline constexpr const char* kParamIndexFileName = "pgrPar.ini";
inline constexpr const char* kParamNamesSection = "ParamNames";
inline constexpr int kMaxParamNames = 100;
inline constexpr std::size_t kMaxParamNameLength = 50;
// The value a name reads with when its key has none: it names no file.
inline constexpr const char* kMissingParamFile = "*******";

// "paramfile_NNN.ini" of a number 0..999.
std::string paramFileName(int number);

// The set's sections and keys from a record (no file is touched).
// appState 2 adds the duplicate flags.
void writeParamSet(IniFile& ini, const TExtPar& par, AppState state, const DateTimeFormats& fmt, Host& host);
// Fills a record from a set's sections: the whole record is cleared first
// (text-search parameters included). Unknown unit and compare texts show
// their error and read as code 0; missing dates read as now, missing times
// as 0:00. appState 2 reads the duplicate flags.
void readParamSet(const IniFile& ini, TExtPar& par, AppState state, const DateTimeFormats& fmt, Host& host,
                  double now);

class TParamSets {
  public:
    // dataFolder ends with "/"; fmt are the user's date and time formats.
    TParamSets(std::string dataFolder, Host& host, DateTimeFormats fmt);
    TParamSets(const TParamSets&) = delete;
    TParamSets& operator=(const TParamSets&) = delete;

    // Rebuilds the name list from "pgrPar.ini" (keys of "ParamNames" in file
    // order; a missing file gives no names). Returns the names sorted, as the
    // combo box lists them.
    std::vector<std::string> loadParamNames();
    // Names in the order they were added.
    std::vector<std::string> names() const;
    int count() const { return paramNameList_.getCount(); }
    // The set's file name, or empty when the name is unknown (ignoring case).
    std::string fileNameOf(std::string_view name) const;
    std::string indexPath() const { return dataFolder_ + kParamIndexFileName; }

    // The smallest number not used by any set file name (the three characters
    // after the first "_" that read as an integer); 0 for no sets.
    int nextParamFileNumber() const;

    // "Save Parameters": message 8 for an empty name, 9 when a new name would
    // be the 101st; a new name is added to the index at once. Then the set is
    // written (message 10, or 6 with "Save Parameters" and the path). An
    // existing name is overwritten without asking. True when saved.
    bool saveSearchParam(std::string_view name, const TExtPar& par, AppState state);
    // "Load Parameters": message 8 for an empty name, 14 for an unknown one.
    // On success the record holds the set and message 11 is shown; a set
    // file that has gone loads as an empty set. On failure (message 6 with
    // "Load Parameters" and the path) the record is unchanged.
    bool loadParams(std::string_view name, TExtPar& par, AppState state);
    // "Delete Parameters": nothing for no sets; message 8 for an empty name;
    // a known name is deleted after Yes to "Delete?". Returns true when the
    // name was removed.
    bool deleteSearchPar(std::string_view name);

    // Workers. saveParams writes the set file at path; false when it could
    // not be written (the old file is then unchanged).
    bool saveParams(const std::string& path, const TExtPar& par, AppState state);
    // Reads the set file at path into par (see readParamSet); false, par
    // unchanged, when the file exists but cannot be read.
    bool loadParamSet(const std::string& path, TExtPar& par, AppState state);
    // Deletes the set's file (message 13 when it stays) and its index key;
    // the name leaves the list in any case.
    void deleteIniParams(std::string_view name);

  private:
    bool addName(const std::string& name, const std::string& file);
    void removeName(std::string_view name);
    bool writeIndex(const std::string& name, const std::string* file, std::string_view operation);

    std::string dataFolder_;
    Host& host_;
    DateTimeFormats fmt_;
    TmyHashlist<TmyString> paramNameList_;
    std::vector<std::unique_ptr<TmyString>> owned_;
};

}  // namespace pgr
