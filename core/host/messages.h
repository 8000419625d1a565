#pragma once
// The program's numbered user messages (0 to 69). Every text a user sees for a
// numbered message comes from here, so the front ends and the tests agree on it.
#include <string>
#include <string_view>

namespace pgr {

inline constexpr int kMessageCount = 70;

// The message numbers by name; each name keeps its number in the table
// (40 to 45 are not used).
enum class Msg : int {
    MaxFolders = 0,
    FileNotFound = 1,
    SizeBelowZero = 2,
    SizeRangeOrder = 3,
    DateRangeOrder = 4,
    NoFilesFound = 5,
    CannotOpenFor = 6,
    NoSearchFolder = 7,
    EnterName = 8,
    MaxParamNames = 9,
    ParamsSaved = 10,
    ParamsLoaded = 11,
    ParamsDeleted = 12,
    CannotDelete = 13,
    ParamNameMissing = 14,
    SortingFoundFiles = 15,
    OptionsSaved = 16,
    NoDuplicatesFound = 17,
    ComparingFiles = 18,
    NoCompareBuffers = 19,
    InitFailed = 20,
    NoMemory = 21,
    NoTextFound = 22,
    InvalidHexCode = 23,
    OddHexCodeCount = 24,
    SearchedFiles = 25,
    EnterText = 26,
    InvalidHexChar = 27,
    HexTextLength = 28,
    ComparingSize = 29,
    EnterLineCount = 30,
    SearchingSize = 31,
    EnterFileOrFolder = 32,
    DiskFull = 33,
    SelectFile = 34,
    EnterTargetFolder = 35,
    TargetNotWritable = 36,
    CannotCreateTarget = 37,
    SelectDriveOrFolder = 38,
    CannotOpenFile = 39,
    SortTakesLong = 46,
    FoldersNotAccessible = 47,
    SortFailedBySize = 48,
    SortFailedByName = 49,
    TextNoMemory = 50,
    CannotOpen = 51,
    SaveParamsCaption = 52,
    LoadParamsCaption = 53,
    FileSaved = 54,
    FileNotSaved = 55,
    MustBeSameDrive = 56,
    DirectoryWord = 57,
    FileWord = 58,
    DeletedCountSize = 59,
    CannotRename = 60,
    DeletedFilesLabel = 61,
    CannotSearchFolder = 62,
    CreateTargetFolder = 63,
    NoSourceFolder = 64,
    NoDupSearchFolder = 65,
    FolderContradiction = 66,
    FileContradiction = 67,
    OptionsFileContradiction = 68,
    SourceFilterContradiction = 69,
};

// Text of message m, unformatted ("%d" and "%s" left in). A value the table
// does not hold gives an empty text.
std::string_view messageText(Msg m);

// printf-style formatting of a message text with string arguments in order:
// each "%s" or "%d" takes the next argument; "%%" is a literal percent sign.
// Missing arguments leave the placeholder out.
std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace pgr
