// A fixed ring of values: the controller's queues of frames, steps and bytes.
#pragma once

#include <cstddef>

namespace handheld {

template <typename T, int N>
class Ring {
  public:
    static constexpr int capacity = N;

    void clear() {
        head = 0;
        count = 0;
    }
    bool empty() const { return count == 0; }
    bool full() const { return count == N; }
    int size() const { return count; }

    // False when full; nothing changes then.
    bool push(const T& value) {
        if (full()) {
            return false;
        }
        items[(head + count) % N] = value;
        ++count;
        return true;
    }
    // The oldest value; the ring must not be empty.
    T pop() {
        T value = items[head];
        head = (head + 1) % N;
        --count;
        return value;
    }

  private:
    T items[static_cast<std::size_t>(N)] = {};
    int head = 0;
    int count = 0;
};

// A record that keeps the first N values and then stops.
template <typename T, int N>
class Log {
  public:
    static constexpr int capacity = N;

    void clear() { count = 0; }
    void add(const T& value) {
        if (count < N) {
            items[count++] = value;
        }
    }
    int size() const { return count; }
    const T& operator[](int index) const { return items[index]; }
    const T* data() const { return items; }

  private:
    T items[static_cast<std::size_t>(N)] = {};
    int count = 0;
};

}  // namespace handheld
