/*
 * Each job and listing call appends one line of text to a single list and then returns a value
 * preset in a public field. A test sets the fields, runs the printing code and compares the list,
 * which shows both the calls and their order. The results are independent: a failed start does not
 * make a later write fail.
 */
#pragma once

// A stand-in for libcups that records every call and fails where told to;
// the real queue is exercised against a private cupsd.

#include <string>
#include <vector>

#include "printing/cups_calls.h"

namespace morvanta::test {

class RecordingCups final : public CupsCalls {
 public:
  std::vector<std::string> calls;
  // Holds the last chunk only, since each write replaces it, and is set even when writes is false.
  Bytes written;
  bool known = true;
  int jobId = 7;
  bool starts = true;
  bool writes = true;
  bool finishes = true;
  // Returned whether or not a call has failed.
  int error = 1030;  // IPP_STATUS_ERROR_NOT_FOUND
  std::vector<Destination> listed;
  std::optional<Paper> paper;  // the queue's default paper

  bool hasDestination(const std::string& name) override {
    calls.push_back("dest " + name);
    return known;
  }
  int createJob(const std::string& name, const std::string& title) override {
    calls.push_back("create " + name + " / " + title);
    return jobId;
  }
  bool startDocument(const std::string& name, int job, const std::string& document,
                     const std::string& format) override {
    calls.push_back("start " + name + " " + std::to_string(job) + " " + document + " " + format);
    return starts;
  }
  bool writeData(const Bytes& bytes) override {
    calls.push_back("write " + std::to_string(bytes.size()));
    written = bytes;
    return writes;
  }
  bool finishDocument(const std::string& name) override {
    calls.push_back("finish " + name);
    return finishes;
  }
  void cancelJob(const std::string& name, int job) override {
    calls.push_back("cancel " + name + " " + std::to_string(job));
  }
  // Leaves no line in the list, as with defaultPaper, so expected lists need not count these
  // queries.
  int lastError() override { return error; }
  std::vector<Destination> destinations() override {
    calls.push_back("list");
    return listed;
  }
  std::optional<Paper> defaultPaper(const std::string&) override { return paper; }
};

}  // namespace morvanta::test
