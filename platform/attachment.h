// A scoped attachment of something the platform services act on (the host,
// the port space). Attachments nest: the newest one is in force, and when
// one ends, whatever was attached before it is in force again. One that ends
// out of turn just leaves the stack, so nothing ended is ever left attached.
#pragma once

namespace platform {

template <typename T>
class Attachment {
  public:
    explicit Attachment(T& attached) : item(&attached), below(top) { top = this; }
    ~Attachment() {
        Attachment** link = &top;
        while (*link != nullptr && *link != this) {
            link = &(*link)->below;
        }
        if (*link == this) {
            *link = below;
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // What is attached now, or null.
    static T* current() { return top != nullptr ? top->item : nullptr; }

  private:
    static inline Attachment* top = nullptr;
    T* item;
    Attachment* below;
};

}  // namespace platform
