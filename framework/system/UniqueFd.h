/*
 * Ownership moves by Release, which leaves -1 behind, so a moved-from object closes nothing when
 * it is destroyed.
 */
#pragma once

// Owns one file descriptor and closes it exactly once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it; closing becomes the caller's job.
  int Release();
  void Reset();

 private:
  int fd_ = -1;
};
