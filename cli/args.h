#pragma once
// Command-line options: the declarations a subcommand accepts (gathered in
// shared groups, so every search subcommand takes the same search options and
// formats) and the parser that checks an argument list against them.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgr::cli {

struct OptionSpec {
    char shortName;              // 0: none
    std::string_view longName;   // without the leading "--"
    std::string_view valueName;  // empty: a flag that takes no value
    std::string_view help;
    bool repeatable = false;
};

struct OptionGroup {
    std::string_view title;
    std::vector<OptionSpec> options;
};

// The options given, by long name, in the order given; flags hold one empty value.
class ParsedArgs {
  public:
    bool has(std::string_view longName) const { return values_.count(std::string(longName)) != 0; }
    // The last value given, or nothing.
    std::optional<std::string> value(std::string_view longName) const;
    const std::vector<std::string>& values(std::string_view longName) const;
    const std::vector<std::string>& positional() const { return positional_; }
    bool helpAsked() const { return help_; }

  private:
    friend std::optional<ParsedArgs> parseArgs(const std::vector<std::string>&,
                                               const std::vector<const OptionGroup*>&, std::string&);
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positional_;
    bool help_ = false;
};

// Accepts "-x VALUE", "-xVALUE", "--long VALUE", "--long=VALUE", flags, "-h"
// and "--help", and "--" before operands that begin with "-". Nothing when an
// option is unknown, lacks its value, takes none but got one, or is given
// twice without being repeatable; error then says which.
std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args,
                                    const std::vector<const OptionGroup*>& groups, std::string& error);

// The option lines of --help for the groups, one option a line.
std::string optionHelp(const std::vector<const OptionGroup*>& groups);

}  // namespace pgr::cli
