// The lifecycle routines of the two-gauge test module, driven through a services
// table that records every call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "services.h"

namespace {

struct Call {
    std::string service;
    Element* root;
    uint32_t argument;
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls;

uint32_t GAUGE_CALL record_query(Element* root)
{
    calls.push_back({"query", root, 0});
    return 11;
}
uint32_t GAUGE_CALL record_install(Element* root, uint32_t handle)
{
    calls.push_back({"install", root, handle});
    return 12;
}
uint32_t GAUGE_CALL record_initialize(Element* root)
{
    calls.push_back({"initialize", root, 0});
    return 13;
}
uint32_t GAUGE_CALL record_update(Element* root)
{
    calls.push_back({"update", root, 0});
    return 14;
}
uint32_t GAUGE_CALL record_generate(Element* root, uint32_t flags)
{
    calls.push_back({"generate", root, flags});
    return 15;
}
uint32_t GAUGE_CALL record_draw(Element* root)
{
    calls.push_back({"draw", root, 0});
    return 16;
}
uint32_t GAUGE_CALL record_kill(Element* root)
{
    calls.push_back({"kill", root, 0});
    return 17;
}

PanelServices recording_services = {
    .element_list_query = record_query,
    .element_list_install = record_install,
    .element_list_initialize = record_initialize,
    .element_list_update = record_update,
    .element_list_generate = record_generate,
    .element_list_draw = record_draw,
    .element_list_kill = record_kill,
};

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = dlopen(NATIVE_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        linkage = static_cast<ModuleLinkage<2>*>(dlsym(handle, "Linkage"));
        imports = static_cast<ImportEntry*>(dlsym(handle, "ImportTable"));
        ASSERT_NE(linkage, nullptr);
        ASSERT_NE(imports, nullptr);
        ASSERT_EQ(imports[0].id, 15u);
        imports[0].pointer = &recording_services;
        calls.clear();
    }
    void TearDown() override
    {
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    ModuleLinkage<2>* linkage = nullptr;
    ImportEntry* imports = nullptr;
};

TEST_F(Lifecycle, ModuleRecordsHoldTheirFixedValues)
{
    EXPECT_EQ(linkage->module_id, 19u);
    EXPECT_EQ(linkage->reserved[0] | linkage->reserved[1] | linkage->reserved[2], 0u);
    ASSERT_NE(linkage->gauges[0], nullptr);
    ASSERT_NE(linkage->gauges[1], nullptr);
    EXPECT_EQ(linkage->gauges[2], nullptr);
    EXPECT_STREQ(linkage->gauges[0]->name, "test_alpha");
    EXPECT_STREQ(linkage->gauges[1]->name, "test_beta");
    EXPECT_EQ(imports[1].id, 0u);
    EXPECT_EQ(imports[1].pointer, nullptr);
}

TEST_F(Lifecycle, EachRoutineForwardsOnceWithItsOwnRootAndArgument)
{
    for (int which = 0; which < 2; ++which) {
        GaugeHeader* header = linkage->gauges[which];
        GaugeHeader* other = linkage->gauges[1 - which];
        Element* root = header->elements[0];
        const ElementStaticImage other_root_before = *reinterpret_cast<ElementStaticImage*>(other->elements[0]);
        calls.clear();

        EXPECT_EQ(header->query(), 11u);
        EXPECT_EQ(header->install(0xdeadbeef), 12u);
        EXPECT_EQ(header->initialize(), 13u);
        EXPECT_EQ(header->update(), 14u);
        EXPECT_EQ(header->generate(0), 15u);
        EXPECT_EQ(header->generate(0xffffffff), 15u);
        EXPECT_EQ(header->draw(), 16u);
        EXPECT_EQ(header->kill(), 17u);

        const std::vector<Call> expected = {
            {"query", root, 0},           {"install", root, 0xdeadbeef}, {"initialize", root, 0},
            {"update", root, 0},          {"generate", root, 0},         {"generate", root, 0xffffffff},
            {"draw", root, 0},            {"kill", root, 0},
        };
        EXPECT_EQ(calls, expected) << header->name;
        EXPECT_EQ(std::memcmp(&other_root_before, other->elements[0], sizeof other_root_before), 0)
            << "the other gauge's root changed";
    }
}

TEST_F(Lifecycle, ModuleRoutinesDoNothing)
{
    unsigned char before[sizeof(ModuleLinkage<2>)];
    std::memcpy(before, linkage, sizeof before);
    for (int i = 0; i < 3; ++i) {
        linkage->start();
        linkage->release();
    }
    EXPECT_EQ(std::memcmp(before, linkage, sizeof before), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Lifecycle, ServicesAreReadAfreshAtEveryCall)
{
    GaugeHeader* header = linkage->gauges[0];
    PanelServices second = recording_services;
    second.element_list_draw = [](Element* root) GAUGE_CALL -> uint32_t {
        calls.push_back({"second draw", root, 0});
        return 0;
    };
    header->draw();
    imports[0].pointer = &second;
    header->draw();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].service, "draw");
    EXPECT_EQ(calls[1].service, "second draw");
}

} // namespace
