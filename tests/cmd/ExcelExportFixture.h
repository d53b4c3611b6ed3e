#pragma once
// A job runner in a fresh home whose results path is cell_results.h5 in a temporary
// folder, with the export to cell_results.xlsx beside it and its read-back. The working
// directory must be the same after every test.
#include <memory>

#include "RunnerEnvironment.h"
#include "WorkbookDump.h"
#include "cmd/SimulationRunnerClass.h"

inline std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? "" : messages.errors.front();
}

class ExcelExportFixture : public RunnerEnvironment {
 protected:
  void SetUp() override {
    RunnerEnvironment::SetUp();
    runner = std::make_unique<SimulationRunnerClass>();
    runner->resultsPath = results;
    workingFolder = std::filesystem::current_path();
  }
  void TearDown() override {
    EXPECT_EQ(std::filesystem::current_path(), workingFolder);
    runner.reset();
    RunnerEnvironment::TearDown();
  }
  MessageList Export(int32_t maxCurveSheets = 21) {
    return runner->ExportResultsToExcel(blocked, workbook, maxCurveSheets);
  }
  // Exports and reads the workbook back; a failed export or read fails the test.
  WorkbookDump ExportAndRead(int32_t maxCurveSheets = 21) {
    const MessageList messages = Export(maxCurveSheets);
    EXPECT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_FALSE(blocked);
    WorkbookDump dump(workbook);
    EXPECT_TRUE(dump.ok) << dump.error;
    return dump;
  }

  std::filesystem::path results = temp / "cell_results.h5";
  std::filesystem::path workbook = temp / "cell_results.xlsx";
  std::unique_ptr<SimulationRunnerClass> runner;
  std::filesystem::path workingFolder;
  bool blocked = true;
};
