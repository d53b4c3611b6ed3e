#pragma once
// Runs a function and returns what it wrote to standard output (through the C stream).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

template <typename Function>
std::string CaptureStdout(Function&& function) {
  std::fflush(stdout);
  char path[] = "/tmp/hv_capture_XXXXXX";
  const int fd = mkstemp(path);
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  function();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  return text.str();
}
