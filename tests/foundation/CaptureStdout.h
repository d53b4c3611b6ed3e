#pragma once
// Runs a function and returns what it wrote to standard output or standard error (through
// the C streams and the file descriptors below them).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

template <typename Function>
std::string CaptureOutput(FILE* stream, int descriptor, Function&& function) {
  std::fflush(stream);
  char path[] = "/tmp/hv_capture_XXXXXX";
  const int fd = mkstemp(path);
  const int saved = dup(descriptor);
  dup2(fd, descriptor);
  function();
  std::fflush(stream);
  dup2(saved, descriptor);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  return text.str();
}

template <typename Function>
std::string CaptureStdout(Function&& function) {
  return CaptureOutput(stdout, STDOUT_FILENO, function);
}

template <typename Function>
std::string CaptureStderr(Function&& function) {
  return CaptureOutput(stderr, STDERR_FILENO, function);
}
