/*
 * Checks an argument list against option tables and lays out the help text from the same tables.
 * parseArgs goes through the list once, looks each option up in the groups and files its value
 * under the long name, so the short and long forms share one entry. The first failure fills error
 * and drops everything gathered so far. The result holds copies of the texts, so it does not
 * depend on the argument list afterwards.
 */
#include "cli/args.h"

#include <algorithm>

namespace pgr::cli {

// The last value wins: after "--mask a --mask b" this gives "b". A flag that was given yields an
// empty string, not nullopt.
std::optional<std::string> ParsedArgs::value(std::string_view longName) const {
    auto it = values_.find(std::string(longName));
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

// An absent option gets a shared empty list that lives as long as the program. Any other reference
// points into this object and must not outlive it.
const std::vector<std::string>& ParsedArgs::values(std::string_view longName) const {
    static const std::vector<std::string> none;
    auto it = values_.find(std::string(longName));
    return it == values_.end() ? none : it->second;
}

namespace {

// Names must match in full, abbreviations are not accepted, and the first group that has the name
// wins. The pointer refers to the group's own vector.
const OptionSpec* findLong(const std::vector<const OptionGroup*>& groups, std::string_view name) {
    for (const auto* g : groups)
        for (const auto& o : g->options)
            if (o.longName == name) return &o;
    return nullptr;
}

const OptionSpec* findShort(const std::vector<const OptionGroup*>& groups, char c) {
    for (const auto* g : groups)
        for (const auto& o : g->options)
            if (o.shortName != 0 && o.shortName == c) return &o;
    return nullptr;
}

std::string displayName(const OptionSpec& o) {
    return "--" + std::string(o.longName);
}

}  // namespace

std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args,
                                    const std::vector<const OptionGroup*>& groups, std::string& error) {
    ParsedArgs out;
    bool operandsOnly = false;
    // Repeats are counted by long name, so a short form followed by its long form is also "given
    // more than once".
    auto store = [&](const OptionSpec& o, std::string v) {
        auto& list = out.values_[std::string(o.longName)];
        if (!list.empty() && !o.repeatable) {
            error = "option " + displayName(o) + " given more than once";
            return false;
        }
        list.push_back(std::move(v));
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument are operands too. Operands may stand between options;
        // after "--" everything is one, even a second "--".
        if (operandsOnly || a.size() < 2 || a[0] != '-') {
            out.positional_.push_back(a);
            continue;
        }
        if (a == "--") {
            operandsOnly = true;
            continue;
        }
        // -h is the help unless the command gives the letter an option of its own.
        if (a == "--help" || (a == "-h" && !findShort(groups, 'h'))) {
            // Parsing goes on, so a later mistake still makes the whole call fail.
            out.help_ = true;
            continue;
        }
        const OptionSpec* option = nullptr;
        std::optional<std::string> inlineValue;
        if (a[1] == '-') {
            std::string name = a.substr(2);
            // Splits at the first "=", so "--mask=a=b" gives "a=b". "--mask=" gives an empty value
            // that counts as present, and the next argument is left alone.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            option = findLong(groups, name);
            if (!option) {
                error = "unknown option --" + name;
                return std::nullopt;
            }
        } else {
            option = findShort(groups, a[1]);
            if (!option) {
                error = "unknown option " + a.substr(0, 2);
                return std::nullopt;
            }
            // The rest of the argument is the value, so flags cannot be bundled: "-ab" is refused
            // when -a is a flag.
            if (a.size() > 2) {
                if (option->valueName.empty()) {
                    error = "option " + a.substr(0, 2) + " takes no value";
                    return std::nullopt;
                }
                inlineValue = a.substr(2);
            }
        }
        if (option->valueName.empty()) {
            if (inlineValue) {
                error = "option " + displayName(*option) + " takes no value";
                return std::nullopt;
            }
            if (!store(*option, {})) return std::nullopt;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error =
                    "option " + displayName(*option) + " needs a value (" + std::string(option->valueName) + ")";
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, even "--" or another option's
            // name; ++i keeps it from being parsed again.
            inlineValue = args[++i];
        }
        if (!store(*option, std::move(*inlineValue))) return std::nullopt;
    }
    return out;
}

// The left parts of a group are collected first, because its column width is known only after the
// longest one.
std::string optionHelp(const std::vector<const OptionGroup*>& groups) {
    std::string out;
    for (const auto* g : groups) {
        if (!out.empty()) out += "\n";
        out += std::string(g->title) + ":\n";
        std::vector<std::pair<std::string, std::string_view>> lines;
        std::size_t width = 0;
        for (const auto& o : g->options) {
            std::string left = "  ";
            // Four blanks stand in for "-x, ", which keeps the long names aligned.
            left += o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
            left += "--" + std::string(o.longName);
            if (!o.valueName.empty()) left += " " + std::string(o.valueName);
            width = std::max(width, left.size());
            lines.emplace_back(std::move(left), o.help);
        }
        for (auto& [left, help] : lines) {
            // width is the group's maximum, so the subtraction cannot go below 2: lengths 20 and
            // 14 get 2 and 8 blanks.
            out += left + std::string(width + 2 - left.size(), ' ') + std::string(help) + "\n";
        }
    }
    return out;
}

}  // namespace pgr::cli
