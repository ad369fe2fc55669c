#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace coravox {

// One row of a FrameMatrix: reads and writes like the std::vector<float> of a nested list.
template <typename Value>
class FrameRow {
public:
    FrameRow(Value* data, std::size_t width) : data_(data), width_(width) {}

    std::size_t size() const { return width_; }
    bool empty() const { return width_ == 0; }
    Value& operator[](std::size_t i) const { return data_[i]; }
    Value* begin() const { return data_; }
    Value* end() const { return data_ + width_; }
    Value& front() const { return data_[0]; }

    // Copies the values in; a row of another length is refused.
    const FrameRow& operator=(const std::vector<float>& values) const {
        if (values.size() != width_) throw std::invalid_argument("FrameRow: a row of another length");
        std::copy(values.begin(), values.end(), data_);
        return *this;
    }

    operator std::vector<float>() const { return {data_, data_ + width_}; }

    friend bool operator==(const FrameRow& row, const std::vector<float>& values) {
        return std::equal(row.begin(), row.end(), values.begin(), values.end());
    }

private:
    Value* data_;
    std::size_t width_;
};

// Frames × values of one chunk in one flat array, read as m[frame][value] like the nested list it
// replaces: an hour of frames would otherwise hold a vector each.
class FrameMatrix {
public:
    FrameMatrix() = default;
    FrameMatrix(std::size_t frames, std::size_t width, float fill = 0.0f)
        : frames_(frames), width_(width), values_(frames * width, fill) {}
    // From nested rows, which must all have the first row's length (std::invalid_argument).
    FrameMatrix(const std::vector<std::vector<float>>& rows)  // NOLINT: reads like the nested form
        : frames_(rows.size()), width_(rows.empty() ? 0 : rows.front().size()) {
        values_.reserve(frames_ * width_);
        for (const auto& row : rows) {
            if (row.size() != width_) throw std::invalid_argument("FrameMatrix: rows of different lengths");
            values_.insert(values_.end(), row.begin(), row.end());
        }
    }
    FrameMatrix(std::initializer_list<std::vector<float>> rows) : FrameMatrix(std::vector<std::vector<float>>(rows)) {}

    std::size_t size() const { return frames_; }
    bool empty() const { return frames_ == 0; }
    std::size_t width() const { return width_; }

    FrameRow<float> operator[](std::size_t frame) { return {values_.data() + frame * width_, width_}; }
    FrameRow<const float> operator[](std::size_t frame) const { return {values_.data() + frame * width_, width_}; }
    FrameRow<const float> front() const { return (*this)[0]; }
    FrameRow<const float> back() const { return (*this)[frames_ - 1]; }
    const std::vector<float>& values() const { return values_; }

    friend bool operator==(const FrameMatrix&, const FrameMatrix&) = default;

private:
    std::size_t frames_ = 0;
    std::size_t width_ = 0;
    std::vector<float> values_;
};

}  // namespace coravox
