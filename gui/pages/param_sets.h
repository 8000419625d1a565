#pragma once
// Named parameter sets: the index "pgrPar.ini" (section "ParamNames": set name
// = its file) and one ini file per set, "paramfile_000.ini", ... in the data folder.
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "core/search/request_records.h"

namespace pgr {
class IniFile;
class Host;
}

namespace pgr::gui {

inline constexpr int kMaxParamNames = 100;
inline constexpr int kMaxParamNameLength = 50;

// How dates and times are written into a set (Qt date and time formats); the
// system's short formats by default, fixed ones in tests.
struct SetDateFormats {
    QString date;
    QString time;
    static SetDateFormats system();
};

class ParamSets {
public:
    explicit ParamSets(std::string dataPath);

    // Rereads the index in file order (a key without value reads "*******").
    void loadParamNames();
    // Names in index order; names compare ignoring case.
    const std::vector<std::pair<QString, QString>>& names() const { return names_; }
    int indexOf(const QString& name) const;
    // The smallest number no set file uses.
    int nextParamFileNumber() const;
    // Adds a name with a new file and rewrites the index; false when the index
    // cannot be written (the name is kept in memory so the set can still be saved).
    bool addName(const QString& name);
    // The full path of a listed set's file; empty for an unknown name.
    std::string setPath(const QString& name) const;
    // Removes the name from the list and the index, and deletes its file.
    // deleted tells whether the file went (a missing file counts as gone).
    bool removeName(const QString& name, bool& deleted);

    std::string indexPath() const { return dataPath_ + "pgrPar.ini"; }

private:
    bool writeIndex() const;
    std::string dataPath_;
    std::vector<std::pair<QString, QString>> names_;  // name, file name
};

// "paramfile_%03d.ini".
QString paramFileName(int n);

// The set file's sections from the extended record (see the set layout).
IniFile setFileOf(const TExtPar& par, AppState state, const SetDateFormats& fmt, Host& host);
// Fills the record from a set file: the whole record is cleared first.
void loadSetFile(const IniFile& ini, TExtPar& par, AppState state, const SetDateFormats& fmt, Host& host,
                 double now);

}  // namespace pgr::gui
