// Preloaded into kelvane-mix by the tests (LD_PRELOAD): every `new` of FAIL_NEW_FROM bytes or
// more throws std::bad_alloc, as it does when memory runs out, so that a test can see what the
// program does with an allocation that fails where nobody expected one to.
#include <cstdlib>
#include <new>

namespace {

std::size_t Limit() {
  static const std::size_t limit = [] {
    const char* text = std::getenv("FAIL_NEW_FROM");
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
  }();
  return limit;
}

}  // namespace

void* operator new(std::size_t size) {
  if (Limit() > 0 && size >= Limit()) throw std::bad_alloc();
  if (void* p = std::malloc(size > 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
