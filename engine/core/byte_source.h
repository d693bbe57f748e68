// Bytes read in place, a part at a time, where they are kept (a stored archive entry): what lets
// a long sound play without its whole file being held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/result.h"

namespace engine {

/// Random access to a fixed run of bytes. Not thread-safe: one thread reads it.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  /// Up to `count` bytes from `offset` into `out`: fewer only where the bytes end (0 from there
  /// on); an error when they cannot be read.
  virtual Result<std::size_t> read(std::uint64_t offset, char* out, std::size_t count) = 0;
};

using ByteSourcePtr = std::shared_ptr<ByteSource>;

}  // namespace engine
