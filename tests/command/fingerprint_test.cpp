#include "command/fingerprint.hpp"

#include <gtest/gtest.h>

#include "platform/machine_facts.hpp"
#include "util/crypto.hpp"

namespace velmora::command {
namespace {

class FakeFacts final : public platform::MachineFacts {
 public:
  FakeFacts(std::optional<std::string> brand, std::optional<std::string> host)
      : brand_(std::move(brand)), host_(std::move(host)) {}
  std::optional<std::string> cpu_brand() const override { return brand_; }
  std::optional<std::string> host_name() const override { return host_; }

 private:
  std::optional<std::string> brand_, host_;
};

TEST(MachineFingerprint, HashesBrandBarHostWithFallbacks) {
  struct Case {
    const char* name;
    std::optional<std::string> brand, host;
    std::string hashed;
  };
  // Only an absent value gets a fallback word. An empty brand stays empty and gives "|pc", and
  // blanks and letter case are kept.
  const Case cases[] = {
      {"plain", "Intel(R) Core(TM) i5", "office-pc", "Intel(R) Core(TM) i5|office-pc"},
      {"leading blanks kept", "   AMD Ryzen 5", "pc", "   AMD Ryzen 5|pc"},
      {"no brand leaves", "", "pc", "|pc"},
      {"no processor", std::nullopt, "pc", "UnknownCPU|pc"},
      {"host unreadable", "cpu", std::nullopt, "cpu|UnknownHost"},
      {"host case kept", "cpu", "Office-PC", "cpu|Office-PC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(machine_fingerprint(FakeFacts(c.brand, c.host)), crypto::sha256_hex(c.hashed));
  }
  EXPECT_NE(machine_fingerprint(FakeFacts("cpu", "pc")), machine_fingerprint(FakeFacts("cpu", "PC")));
}

TEST(MachineFingerprint, IsStableLowerHexOnThisMachine) {
  const std::string a = machine_fingerprint();
  EXPECT_EQ(a, machine_fingerprint());
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A published test value for "abc" checks the hash itself, since the test above uses sha256_hex
  // for its expected side.
  EXPECT_EQ(crypto::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace velmora::command
