/*
 * Looks up the text of a numbered message in a constant table and fills in its placeholders. The
 * two steps are separate: messageText returns the raw text with "%s" and "%d" still in it, and a
 * caller that has arguments passes that text on to formatMessage. Nothing here changes after
 * start-up, so the functions can be called in any order. The views handed out point at string
 * literals and stay valid for the whole run.
 */
#include "core/host/messages.h"

#include <array>
#include <utility>

namespace pgr {

namespace {

struct MessageEntry {
    // The key of the lookup; the position of an entry in the table has no meaning.
    Msg number;
    // Must not be null: messageText turns it into a string_view, which measures the length up to
    // the ending zero.
    const char* text;
};

// The numbers jump from 39 to 46, so they cannot serve as array indexes: SortTakesLong is number
// 46 but sits at index 40. The placeholders of a text set how many arguments its caller passes,
// and in which order.
constexpr MessageEntry kMessages[] = {
    {Msg::MaxFolders, "Max. number of Drives/folders reached (%d)"},
    {Msg::FileNotFound, "File does not exist."},
    {Msg::SizeBelowZero, "Smaller than 0 bytes doesn't make any sense..."},
    {Msg::SizeRangeOrder, "Size needs to be equal or larger"},
    {Msg::DateRangeOrder, "Date needs to be equal or later"},
    {Msg::NoFilesFound, "No files found."},
    {Msg::CannotOpenFor, "%s - Cannot open %s."},
    {Msg::NoSearchFolder, "Enter and select at least one drive/folder to be searched."},
    {Msg::EnterName, "Enter a name."},
    {Msg::MaxParamNames, "Max. number of parameter names reached."},
    {Msg::ParamsSaved, "Parameters saved."},
    {Msg::ParamsLoaded, "Parameters loaded."},
    {Msg::ParamsDeleted, "Parameters deleted."},
    {Msg::CannotDelete, "Cannot delete: %s"},
    {Msg::ParamNameMissing, "Parameter name doesn't exist."},
    {Msg::SortingFoundFiles, "Sorting found files..."},
    {Msg::OptionsSaved, "Options saved."},
    {Msg::NoDuplicatesFound, "No duplicate files found."},
    {Msg::ComparingFiles, "Comparing files..."},
    {Msg::NoCompareBuffers, "Cannot allocate buffers for csame."},
    {Msg::InitFailed, "Init. failed."},
    {Msg::NoMemory, "Cannot allocate memory."},
    {Msg::NoTextFound, "No text found."},
    {Msg::InvalidHexCode, "Invalid hex code entered (0-9, A-F)."},
    {Msg::OddHexCodeCount, "Please enter an even number of hex codes."},
    {Msg::SearchedFiles, "Searched files: "},
    {Msg::EnterText, "Enter text to be searched."},
    {Msg::InvalidHexChar, "Invalid hex-character entered."},
    {Msg::HexTextLength, "Hex text has invalid length (needs to even number)."},
    {Msg::ComparingSize, "Comparing files of size:"},
    {Msg::EnterLineCount, "Enter number of lines to be shown."},
    {Msg::SearchingSize, "Searching file of size:"},
    {Msg::EnterFileOrFolder, "Enter at least a file or a folder name."},
    {Msg::DiskFull, "Disk is full!"},
    {Msg::SelectFile, "Please select at least one file."},
    {Msg::EnterTargetFolder, "Please enter or select target folder."},
    {Msg::TargetNotWritable, "Cannot write into selected folder."},
    {Msg::CannotCreateTarget, "Cannot create target folder."},
    {Msg::SelectDriveOrFolder, "Please select a drive or folder."},
    {Msg::CannotOpenFile, "Cannot open file: %s"},
    {Msg::SortTakesLong, "Sorting could take a long time, sort list?"},
    {Msg::FoldersNotAccessible, "Folders does not exist or cannot be accessed."},
    {Msg::SortFailedBySize, "Error in sorting file (TSameFilesThread.Execute)"},
    {Msg::SortFailedByName, "Error in sorting file (TSameFilesThread.Execute)"},
    {Msg::TextNoMemory, "Cannot allocate memory in TText.Go"},
    {Msg::CannotOpen, "Cannot open: "},
    {Msg::SaveParamsCaption, "Save Parameters"},
    {Msg::LoadParamsCaption, "Load Parameters"},
    {Msg::FileSaved, "File saved."},
    {Msg::FileNotSaved, "File not saved."},
    {Msg::MustBeSameDrive, "Must be on same drive."},
    {Msg::DirectoryWord, "directory"},
    {Msg::FileWord, "file"},
    {Msg::DeletedCountSize, "Deleted files: %d, size: %s"},
    {Msg::CannotRename, "Cannot rename this file."},
    {Msg::DeletedFilesLabel, "Deleted files:"},
    {Msg::CannotSearchFolder, "Pelagrin cannot search in this folder."},
    {Msg::CreateTargetFolder, "Target folder does not exist, create it?"},
    {Msg::NoSourceFolder, "Enter and select at least one source folder."},
    {Msg::NoDupSearchFolder, "Enter and select at least one search folder."},
    {Msg::FolderContradiction, "Search folder %s and excluded folder %s are contradicting."},
    {Msg::FileContradiction, "Search file %s and excluded file %s are contradicting."},
    {Msg::OptionsFileContradiction,
     "Search file %s and excluded file %s are contradicting (from Options-Window)."},
    {Msg::SourceFilterContradiction, "Source file filter %s and Exclude file %s are contradicting."},
};

}  // namespace

std::string_view messageText(Msg n) {
    // The first match wins, so a second entry with the same number would never be reached.
    for (const auto& m : kMessages) {
        if (m.number == n) return m.text;
    }
    return {};
}

// Works in one pass over text. Arguments are copied as they are and not scanned again, so a "%s"
// inside a file name stays as it is. "%d" takes text too, so the caller converts numbers first:
// "Deleted files: %d, size: %s" with "3" and "12 KB" gives "Deleted files: 3, size: 12 KB".
std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(text.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A percent sign at the very end has no partner and is copied as it stands; the bound also
        // keeps text[i + 1] inside the view.
        if (c == '%' && i + 1 < text.size()) {
            const char k = text[i + 1];
            if (k == '%') {
                out += '%';
                // Steps over the second character, as the loop's own increment covers only one.
                // Otherwise "%%d" would give a percent sign and then an argument.
                ++i;
                continue;
            }
            if (k == 's' || k == 'd') {
                // Surplus arguments are ignored.
                if (next != args.end()) out += *next++;
                ++i;
                continue;
            }
        }
        // Also reached by a percent sign before some other character, so "50% done" comes out
        // unchanged.
        out += c;
    }
    return out;
}

}  // namespace pgr
