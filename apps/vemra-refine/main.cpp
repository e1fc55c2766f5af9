/*
 * Runs the tool on the arguments after the program name; any standard exception that escapes is
 * reported as an internal error with exit status 1.
 */
#include <iostream>

#include <vemra/io/output_files.h>
#include "refine_command.h"

int main(int argc, char** argv) {
  vemra::io::OutputFiles::remove_temporaries_on_signals();
  try {
    return vemra::tool::run_refine({argv + 1, argv + argc}, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "vemra-refine: internal error: " << error.what() << "\n";
    return 1;
  }
}
