// The page's entry: korax_page_run(arguments) runs korax with a command line, as the native
// program takes it, on the page's file system (/disk is the diskette, /scenarios the shipped
// scenarios, outputs wherever the page names them). The page calls it once for each run; it
// returns korax's exit status when the run ends (Asyncify: the page awaits it).

#include <emscripten.h>
#include <sys/stat.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/launcher/launcher.h"

extern "C" EMSCRIPTEN_KEEPALIVE int korax_page_run(const char* arguments) {
  // Emscripten's process starts with a umask of 0777, which would make every new output file
  // unwritable; the page's files get a shell's usual 022.
  ::umask(022);
  // One argument a line: file names in the page may hold blanks.
  std::vector<std::string> words{"korax"};
  std::istringstream lines(arguments);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) words.push_back(line);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int status = korax::host::korax_main(static_cast<int>(words.size()), argv.data());
  std::cout.flush();
  std::cerr.flush();
  return status;
}

int main() { return 0; }
