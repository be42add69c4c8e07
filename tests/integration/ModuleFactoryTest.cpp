// The module's factory, read through the VST3 SDK's own interfaces straight from the binary.

#include "integration/BuiltModule.h"
#include "integration/ModuleSeam.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <string>

namespace
{
using Steinberg::FUID;

// The array reference takes exactly four letters plus the closing null, so a literal of another
// length does not compile. The first letter lands in the top byte: fourCC("Zent") gives
// 0x5A656E74.
constexpr Steinberg::uint32 fourCC(const char (&code)[5])
{
    // Each letter passes through uint8 first, because a plain char may be signed and a value above
    // 0x7F would otherwise spread its sign over the higher bytes.
    return (Steinberg::uint32(Steinberg::uint8(code[0])) << 24) | (Steinberg::uint32(Steinberg::uint8(code[1])) << 16) |
           (Steinberg::uint32(Steinberg::uint8(code[2])) << 8) | Steinberg::uint32(Steinberg::uint8(code[3]));
}

struct ExpectedClass
{
    const char* category;
    Steinberg::uint32 words[4];
};

// The order is part of the expectation, since entry 0 is compared with class index 0 and entry 1
// with class index 1. The two ids differ only in their second word.
const ExpectedClass expectedClasses[] = {
    {"Audio Module Class", {0xABCDEF01, 0x9182FAEB, fourCC("Zent"), fourCC("Krvn")}},
    {"Component Controller Class", {0xABCDEF01, 0x1234ABCD, fourCC("Zent"), fourCC("Krvn")}},
};

// The text must end with a zero unit, which is where the conversion stops. The cast only bridges
// two names for a 16-bit unit, the SDK's and JUCE's.
std::string utf16ToUtf8(const Steinberg::char16* text)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)))
        .toStdString();
}

// Releases an SDK interface when it goes out of scope.
template <typename Interface> struct Held
{
    Interface* pointer = nullptr;
    ~Held()
    {
        if (pointer != nullptr)
            pointer->release();
    }
    Interface* operator->() const { return pointer; }
};

// A successful queryInterface adds a reference, and the returned Held is what gives it back. A
// null object or an interface that is not offered gives an empty Held, so callers check pointer
// before they use it.
template <typename Interface> Held<Interface> queryFrom(Steinberg::FUnknown* object)
{
    Held<Interface> result;
    void* raw = nullptr;
    if (object != nullptr && object->queryInterface(Interface::iid, &raw) == Steinberg::kResultOk)
        result.pointer = static_cast<Interface*>(raw);
    return result;
}

class ModuleFactory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are fatal checks, because the test bodies call through the factory without looking
        // at it again. When one fails here, GoogleTest skips the body.
        ASSERT_TRUE(module.isOpen()) << "cannot open " << integration::builtModule().getFullPathName();
        factory.pointer = module.getFactory();
        ASSERT_NE(factory.pointer, nullptr);
    }

    // Members are destroyed in reverse order, so the factory is released while the library is
    // still loaded. Swapping these two lines would call release() in code that has already been
    // unloaded.
    ModuleSeam module{integration::builtModule()};
    Held<Steinberg::IPluginFactory> factory;
};
} // namespace

TEST_F(ModuleFactory, ExportsOnlyTheFactoryAndModuleEntryPoints)
{
    EXPECT_NE(module.getFunction("GetPluginFactory"), nullptr);
    EXPECT_NE(module.getFunction(ModuleSeam::entryFunctionName()), nullptr);
    EXPECT_NE(module.getFunction(ModuleSeam::exitFunctionName()), nullptr);
    // This name must be absent, so here a null address is the passing result.
    EXPECT_EQ(module.getFunction("createPluginFilter"), nullptr);
}

TEST_F(ModuleFactory, NamesTheMakerAndAnswersInUnicode)
{
    Steinberg::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Quarn Rodirudir");
    EXPECT_STREQ(info.email, "");
    // Equality, not a bit test, so a further flag beside kUnicode fails too. The next line pins
    // the number itself, 1 << 4 = 16, independently of the SDK's constant.
    EXPECT_EQ(info.flags, Steinberg::PFactoryInfo::kUnicode);
    EXPECT_EQ(info.flags, 16);
}

TEST_F(ModuleFactory, OffersTheComponentThenTheController)
{
    // Fatal, because the loop below asks for indices 0 and 1 and reads expectedClasses with the
    // same index.
    ASSERT_EQ(factory->countClasses(), 2);
    auto factory2 = queryFrom<Steinberg::IPluginFactory2>(factory.pointer);
    auto factory3 = queryFrom<Steinberg::IPluginFactory3>(factory.pointer);
    ASSERT_NE(factory2.pointer, nullptr);
    ASSERT_NE(factory3.pointer, nullptr);

    for (int index = 0; index < 2; ++index)
    {
        const auto& expected = expectedClasses[index];
        const FUID expectedId(expected.words[0], expected.words[1], expected.words[2], expected.words[3]);
        SCOPED_TRACE(expected.category);

        Steinberg::PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(index, &info), Steinberg::kResultOk);
        EXPECT_STREQ(info.category, expected.category);
        EXPECT_STREQ(info.name, "Korvane");
        EXPECT_EQ(info.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        // The byte layout of a class id depends on whether the SDK is built COM compatible, as on
        // Windows. Going through FUID lets the same four words serve on every platform.
        EXPECT_TRUE(FUID::fromTUID(info.cid) == expectedId);

        // Compares the id again word by word, so that a failure shows which of the four words
        // differs.
        Steinberg::uint32 words[4]{};
        FUID::fromTUID(info.cid).to4Int(words[0], words[1], words[2], words[3]);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(words[w], expected.words[w]) << "word " << w + 1;

        Steinberg::PClassInfo2 info2{};
        ASSERT_EQ(factory2->getClassInfo2(index, &info2), Steinberg::kResultOk);
        EXPECT_STREQ(info2.category, expected.category);
        EXPECT_STREQ(info2.name, "Korvane");
        EXPECT_STREQ(info2.subCategories, "Fx");
        EXPECT_STREQ(info2.vendor, "Quarn Rodirudir");
        EXPECT_STREQ(info2.version, "1.1.0");
        // The expected text comes from the SDK headers this test is built with, so the module has
        // to report that same SDK version.
        EXPECT_STREQ(info2.sdkVersion, kVstVersionString);
        EXPECT_EQ(info2.classFlags, 0u);
        EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
        EXPECT_TRUE(FUID::fromTUID(info2.cid) == expectedId);

        // In the Unicode record the name, vendor and version are 16-bit text and need converting,
        // while subCategories stays 8-bit and is compared directly.
        Steinberg::PClassInfoW infoW{};
        ASSERT_EQ(factory3->getClassInfoUnicode(index, &infoW), Steinberg::kResultOk);
        EXPECT_EQ(utf16ToUtf8(infoW.name), "Korvane");
        EXPECT_EQ(utf16ToUtf8(infoW.vendor), "Quarn Rodirudir");
        EXPECT_EQ(utf16ToUtf8(infoW.version), "1.1.0");
        EXPECT_STREQ(infoW.subCategories, "Fx");
    }
}

TEST_F(ModuleFactory, CreatesNothingForAnUnknownClassId)
{
    const FUID unknown(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    void* object = nullptr;
    // Any failure code will do. The pointer must also still be null, so a refused request leaves
    // nothing behind for the caller to release.
    EXPECT_NE(factory->createInstance(unknown.toTUID(), Steinberg::FUnknown::iid.toTUID(), &object),
              Steinberg::kResultOk);
    EXPECT_EQ(object, nullptr);
}
