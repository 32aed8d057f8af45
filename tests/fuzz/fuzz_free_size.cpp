// The free size entry against a plain model of its rule: the first 15
// digits make the count (15 digits always fit), the first 17 other bytes choose
// the scale, K before M before G.
#include <string>

#include "split/split_command.h"
#include "split/split_engine.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string entry = fuzz::Text(data, size);
  uint64_t count = 12345;
  int scale = -1;
  ParseFreeSize(entry.c_str(), &count, &scale);

  std::string digits, others;
  for (char c : entry) {
    if (c >= '0' && c <= '9') {
      if (digits.size() < 15) digits += c;
    } else if (others.size() < 17) {
      others += c;
    }
  }
  unsigned long long value = digits.empty() ? 0 : std::stoull(digits);
  int expected = others.find_first_of("Kk") != std::string::npos   ? kScaleKilo
                 : others.find_first_of("Mm") != std::string::npos ? kScaleMega
                 : others.find_first_of("Gg") != std::string::npos ? kScaleGiga
                                                                   : kScaleBytes;
  FUZZ_CHECK(count == value);
  FUZZ_CHECK(scale == expected);
  return 0;
}
