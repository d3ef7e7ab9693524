// Helpers shared by the model tests.
#pragma once

#include "model/lumoAcquisition.h"
#include "model/lumoDicomReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace modeltest {

// Text of the std::runtime_error the import ends with ("" when it succeeds).
inline std::string importError(const std::string& path)
{
    try {
        delete importAcquisition(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Imports a scalar volume; fails the test when the record is of another kind.
inline std::unique_ptr<lumoAcquisition> importScalar(const std::string& path)
{
    std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisition(path));
    auto* scalar = dynamic_cast<lumoAcquisition*>(record.get());
    if (!scalar)
        throw std::runtime_error("not a scalar record");
    record.release();
    return std::unique_ptr<lumoAcquisition>(scalar);
}

// The 16-bit words of the record, as many as its dimensions (z 0 counts 1).
inline std::vector<uint16_t> words(const lumoAcquisition& a)
{
    const size_t z = a.getDimensions(2) ? a.getDimensions(2) : 1;
    const size_t n = size_t(a.getDimensions(0)) * a.getDimensions(1) * z;
    EXPECT_GE(size_t(a.getImageBufferSize()), n * 2);
    return std::vector<uint16_t>(a.getImageBuffer(), a.getImageBuffer() + n);
}

inline std::vector<uint16_t> ramp(size_t n, int start, int step = 1)
{
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint16_t>(start + int(i) * step);
    return v;
}

// Standard output captured while `f` runs.
template <class F>
std::string captureStdout(F f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

template <class F>
std::string captureStderr(F f)
{
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

inline bool hasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

} // namespace modeltest
