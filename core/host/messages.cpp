#include "core/host/messages.h"

#include <array>
#include <utility>

namespace pgr {

namespace {

struct MessageEntry {
    int number;
    const char* text;
};

constexpr MessageEntry kMessages[] = {
        {0, "Max. number of Drives/folders reached (%d)"},
        {1, "File does not exist."},
        {2, "Smaller than 0 bytes doesn't make any sense..."},
        {3, "Size needs to be equal or larger"},
        {4, "Date needs to be equal or later"},
        {5, "No files found."},
        {6, "%s - Cannot open %s."},
        {7, "Enter and select at least one drive/folder to be searched."},
        {8, "Enter a name."},
        {9, "Max. number of parameter names reached."},
        {10, "Parameters saved."},
        {11, "Parameters loaded."},
        {12, "Parameters deleted."},
        {13, "Cannot delete: %s"},
        {14, "Parameter name doesn't exist."},
        {15, "Sorting found files..."},
        {16, "Options saved."},
        {17, "No duplicate files founds."},
        {18, "Comparing files..."},
        {19, "Cannot allocate buffers for csame."},
        {20, "Init. failed."},
        {21, "Cannot allocate memory."},
        {22, "No text found."},
        {23, "Invalid hex code entered (0-9, A-F)."},
        {24, "Please enter an even number of hex codes."},
        {25, "Searched files: "},
        {26, "Enter text to be searched."},
        {27, "Invalid hex-character entered."},
        {28, "Hex text has invalid length (needs to even number)."},
        {29, "Comparing files of size:"},
        {30, "Enter number of lines to be shown."},
        {31, "Searching file of size:"},
        {32, "Enter at least a file or a folder name."},
        {33, "Disk is full!"},
        {34, "Please select at least one file."},
        {35, "Please enter or select target folder."},
        {36, "Cannot write into selected folder."},
        {37, "Cannot create target folder."},
        {38, "Please select a drive or folder."},
        {39, "Cannot open file: %s"},
        {46, "Sorting could take a long time, sort list?"},
        {47, "Folders does not exist or cannot be accessed."},
        {48, "Error in sorting file (TSameFilesThread.Execute)"},
        {49, "Error in sorting file (TSameFilesThread.Execute)"},
        {50, "Cannot allocate memory in TText.Go"},
        {51, "Cannot open: "},
        {52, "Save Parameters"},
        {53, "Load Parameters"},
        {54, "File saved."},
        {55, "File not saved."},
        {56, "Must be on same drive."},
        {57, "directory"},
        {58, "file"},
        {59, "Deleted files: %d, size: %s"},
        {60, "Cannot rename this file."},
        {61, "Deleted files:"},
        {62, "Pelagrin cannot search in this folder."},
        {63, "Target folder does not exist, create it?"},
        {64, "Enter and select at least one source folder."},
        {65, "Enter and select at least one search folder."},
        {66, "Search folder %s and excluded folder %s are contradicting."},
        {67, "Search file %s and excluded file %s are contradicting."},
        {68, "Search file %s and excluded file %s are contradicting (from Options-Window)."},
        {69, "Source file filter %s and Exclude file %s are contradicting."},
};

}  // namespace

std::string_view messageText(int n) {
    for (const auto& m : kMessages) {
        if (m.number == n) return m.text;
    }
    return {};
}

std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(text.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const char k = text[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd') {
                if (next != args.end()) out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace pgr
