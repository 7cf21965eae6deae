/*
 * Checks how the stored interface name becomes an IPv4 address under the macOS and the Linux rule.
 * Fixed lists stand in for the host's interfaces, and the rule is passed in, so both sets of cases
 * run on either system. A name the rule accepts is looked up as it is, even if that finds no
 * address; a name it rejects falls back to the default interface, en0 or wlan0 in these lists. The
 * last test reads the real host.
 */
#include <QObject>
#include <gtest/gtest.h>

#include "core/PrefsNotifier.h"
#include "counter/IPAddress.h"
#include "support/PrefsChangedCounter.h"
#include "support/TestSettings.h"

namespace {
// A Mac-like list: loopback, en0 with two IPv4 addresses and IPv6, en1 without
// IPv4, en16, and a bridge.
FixedInterfaces macList()
{
    FixedInterfaces list;
    list.add("lo0", "127.0.0.1", true)
        .addWithoutAddress("en0")
        .add("en0", "192.168.1.20")
        .addIPv6("en0", "fe80::1")
        .add("en0", "192.168.1.21")
        .addIPv6("en1", "fe80::2")
        .add("en16", "10.0.16.1")
        .add("en17", "10.0.17.1")
        .add("bridge0", "10.0.99.1");
    return list;
}

FixedInterfaces linuxList()
{
    FixedInterfaces list;
    // After loopback and the IPv6-only enp3s0, wlan0 is the first interface that can serve as the
    // default.
    list.add("lo", "127.0.0.1", true).addIPv6("enp3s0", "fe80::3").add("wlan0", "192.168.7.5").add("eth1", "10.1.1.1");
    return list;
}

}  // namespace

class IPAddressTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::resetSettings(); }
};

TEST_F(IPAddressTest, MacRuleHonoursOnlyEn0ToEn16)
{
    const FixedInterfaces list = macList();
    struct Case {
        const char* stored;
        std::optional<QString> address;
    };
    const std::vector<Case> cases = {
        {"en0", "192.168.1.21"},  // the later of two addresses wins
        {"en16", "10.0.16.1"},
        {"en17", "192.168.1.21"},
        {"EN16", "192.168.1.21"},
        {"lo0", "192.168.1.21"},
        {"bridge0", "192.168.1.21"},
        {"en1", std::nullopt},  // IPv6 only: no fallback to another interface
    };
    for (const Case& c : cases) {
        Preferences::setNetwork(c.stored);
        IPAddress ip(list, InterfaceRule::MacOS);
        EXPECT_EQ(ip.interfaceAddress(), c.address) << c.stored;
        EXPECT_EQ(Preferences::network(), c.stored) << "the stored name is left as it was";
    }
}

TEST_F(IPAddressTest, LinuxRuleHonoursEveryNonLoopbackName)
{
    const FixedInterfaces list = linuxList();
    struct Case {
        const char* stored;
        std::optional<QString> address;
    };
    // A missing en0 gives no address rather than that of wlan0: the rule accepts the name, so
    // there is no fallback.
    const std::vector<Case> cases = {
        {"wlan0", "192.168.7.5"},
        {"eth1", "10.1.1.1"},
        {"lo", "192.168.7.5"},       // loopback falls back to the default interface
        {"enp3s0", std::nullopt},    // IPv6 only
        {"en0", std::nullopt},       // not on this host
    };
    for (const Case& c : cases) {
        Preferences::setNetwork(c.stored);
        IPAddress ip(list, InterfaceRule::Linux);
        EXPECT_EQ(ip.interfaceAddress(), c.address) << c.stored;
    }
}

TEST_F(IPAddressTest, AnAbsentSettingStoresTheDefaultAndPostsOnce)
{
    struct Case {
        InterfaceRule rule;
        FixedInterfaces list;
        const char* stored;
        std::optional<QString> address;
    };
    // In the last case only loopback exists, so en0 is stored although the list lacks it, and no
    // address results.
    const std::vector<Case> cases = {
        {InterfaceRule::MacOS, macList(), "en0", "192.168.1.21"},
        {InterfaceRule::Linux, linuxList(), "wlan0", "192.168.7.5"},
        {InterfaceRule::Linux, FixedInterfaces().add("lo", "127.0.0.1", true), "en0", std::nullopt},
    };
    for (const Case& c : cases) {
        // The case before has stored a name, which would hide the absent setting. The counter is
        // created after this reset, so it counts only what the lookup posts.
        testing_support::resetSettings();
        testing_support::PrefsChangedCounter counter;
        IPAddress ip(c.list, c.rule);
        EXPECT_EQ(ip.interfaceAddress(), c.address);
        EXPECT_EQ(Preferences::network(), c.stored);
        EXPECT_EQ(counter.posts, 1);
        (void)IPAddress(c.list, c.rule).interfaceAddress();
        EXPECT_EQ(counter.posts, 1) << "a second call finds the setting and posts nothing";
    }
}

TEST_F(IPAddressTest, AddressMapKeysByAddressLaterEntriesWinLoopbackLeftOut)
{
    FixedInterfaces list = macList();
    list.add("utun3", "10.0.16.1");
    const auto map = addressMap(list);
    ASSERT_TRUE(map);
    // Five entries remain: lo0 is loopback, en1 has no IPv4 address, and en16 has lost its only
    // address to utun3.
    const AddressMap expected = {{"192.168.1.20", "en0"}, {"192.168.1.21", "en0"}, {"10.0.16.1", "utun3"},
                                 {"10.0.17.1", "en17"},   {"10.0.99.1", "bridge0"}};
    EXPECT_EQ(*map, expected);
    // Without any interface the result is no map at all, not an empty one.
    EXPECT_FALSE(addressMap(FixedInterfaces()));
}

TEST_F(IPAddressTest, TheRealHostOffersNoLoopbackAddress)
{
    const auto map = addressMap();
    ASSERT_TRUE(map);
    for (const auto& [address, name] : *map)
        EXPECT_FALSE(address.startsWith("127.")) << name.toStdString();
}
