/*
 * Drives one console run as a child process and follows it by what it prints. Both start and
 * handledPaths call pump, which appends new output to out and err, so each search covers the text
 * since the run began.
 */
#include "program_run.h"

#include <cstdlib>

#include "testsupport/wait_for.h"

namespace norvane::test {

std::string ProgramPath() { return std::string(std::getenv("NORVANE_TEST_BINARY_DIR")) + "/norvane"; }

// Text after the last ending is left out: "a\nb" gives only "a", so a half-printed line counts
// once its rest arrives. An empty ending would loop forever.
std::vector<std::string> Lines(const std::string& text, const std::string& ending) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(ending, start)) != std::string::npos; start = end + ending.size())
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Empty fields are kept, so n tabs give n + 1 fields and an empty line gives one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

ConsoleProgram::ConsoleProgram(const std::string& home) {
  // setEnvironment replaces the whole environment, hence the copy.
  QStringList environment = QProcess::systemEnvironment();
  environment << "NORVANE_HOME=" + QString::fromStdString(home);
  process_.setEnvironment(environment);
}

bool ConsoleProgram::start() {
  process_.start(QString::fromStdString(ProgramPath()), {"--console"});
  return process_.waitForStarted() && WaitFor([&] {
           pump();
           return err.find("File monitor is active on: ") != std::string::npos;
         });
}

void ConsoleProgram::pump() {
  out += process_.readAllStandardOutput().toStdString();
  err += process_.readAllStandardError().toStdString();
}

std::vector<std::string> ConsoleProgram::handledPaths() {
  pump();
  std::vector<std::string> paths;
  for (const std::string& line : Lines(out, "\n")) {
    const std::vector<std::string> fields = Fields(line);
    // The path is the second field; a line without a tab has none and is skipped.
    if (fields.size() > 1) paths.push_back(fields[1]);
  }
  return paths;
}

}  // namespace norvane::test
