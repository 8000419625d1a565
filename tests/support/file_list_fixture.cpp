/*
 * Makes found-file records from real files and keeps them in a list for tests. recordOf reads a
 * path's details and splits its name, and the adding methods store such a record and return its
 * index. Failures are thrown as std::runtime_error, so a broken setup does not pass unnoticed.
 */
#include "file_list_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

#include "core/base/whole_names.h"
#include "core/platform/attributes.h"
#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/store/file_id.h"

namespace pgr::test {

TFoundFileRec recordOf(const std::string& path, std::int32_t group) {
    struct stat st {};
    if (sys::stat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path);
    TFoundFileRec r = blankFoundRec();
    std::string p = path;
    // A folder loses its trailing slashes and gets one back: "/t/d//" is cut to "/t/d" and stored
    // as "/t/d/" with an empty name.
    const bool folder = S_ISDIR(st.st_mode);
    while (folder && p.size() > 1 && p.back() == '/') p.pop_back();
    // "/t/a.txt" gives "/t/" and "a.txt". Without a slash rfind returns npos, and slash + 1 wraps
    // to 0, so the folder is empty and the name is the full path.
    const std::size_t slash = p.rfind('/');
    const std::string name = p.substr(slash + 1);
    r.entryKind = folder ? kEntryFolder : kEntryFile;
    if (folder)
        setFoundNames(r, p + "/", {});
    else
        setFoundNames(r, p.substr(0, slash + 1), name);
    r.size = folder ? 0 : st.st_size;
    r.modified = timeToDayCount(st.st_mtim);
    r.attributes = attributesOf(st, name);
    r.groupNo = group;
    return r;
}

FileList::FileList(const std::string& tempPath, bool keepIds)
    : store_(std::make_unique<TVLM>(1000, kFoundRecSize, tempPath)) {
    if (keepIds && !store_->enableSide(kFileIdSize)) throw std::runtime_error("list keeps no identities");
}

std::int64_t FileList::addFileWithId(const std::string& path, std::int32_t group) {
    const TFoundFileRec r = recordOf(path, group);
    const TFileId id = fileIdOfPath(path);
    if (!store_->addItem(&r, &id)) throw std::runtime_error("list refused a record");
    return store_->getCount() - 1;
}

std::int64_t FileList::add(const TFoundFileRec& r) {
    if (!store_->addItem(&r)) throw std::runtime_error("list refused a record");
    return store_->getCount() - 1;
}

TFoundFileRec FileList::at(std::int64_t i) {
    TFoundFileRec r;
    const unsigned char* p = store_->getItem(i);
    if (!p) throw std::runtime_error("no record");
    // The caller gets its own copy, so changing it does not change the list.
    std::memcpy(&r, p, sizeof r);
    return r;
}

}  // namespace pgr::test
