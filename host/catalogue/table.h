#pragma once
// What the catalogue's runs showed: the table on standard output and the page.

#include <filesystem>
#include <string>
#include <vector>

#include "host/catalogue/case.h"
#include "host/output_file.h"

namespace korax::catalogue {

// The codes of a list as a cell shows them: space-separated, "-" for none.
std::string joined(const std::vector<std::string>& v);

// The end screen in the table: its verdict word.
std::string end_word(const std::string& end);

// The table of the runs on standard output, `summary` the line under it that says how they ran;
// returns how many failed.
int print_table(const std::vector<Case>& cases, const std::string& summary);

// The folder of the runs' pages beside the catalogue's page: "catalogue.html" has
// "catalogue-runs".
fs::path runs_folder(const fs::path& page);

// The catalogue's page into target (begun at `page`), each run's own page taken from its folder.
// False, with the reason, when it cannot be written.
bool write_page(host::OutputFile& target, const fs::path& page, const std::vector<Case>& cases,
                double all_wall, std::string& why);

}  // namespace korax::catalogue
