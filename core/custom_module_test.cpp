// The module contract: how a module learns of its service, the default hooks,
// and the class registry's alias for the concrete module.
#include "core/custom_module.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/class_registry.h"
#include "core/default_module.h"
#include "core/string_table.h"
#include "core/testing/module_fixture.h"

namespace zelmora {
namespace {

// Terminated stays false, so a poll loop on this stub would not end; the tests use only its type
// and address.
class StubService : public TzeService {
 public:
  bool Terminated() override { return false; }
  void Sleep(int) override {}
  void HandlePendingWork() override {}
  void LogMessage(const std::string&, int, int, int) override {}
};

// An owner that is a TComponent but no TzeService, so the module's cast gives nullptr.
class Form : public TComponent {};

TEST(CustomModuleTest, ServiceIsTheOwnerOnlyWhenTheOwnerIsAService) {
  StubService service;
  Form form;
  EXPECT_EQ(TdmCustomZelmoraC(nullptr).Service(), nullptr);
  EXPECT_EQ(TdmCustomZelmoraC(&form).Service(), nullptr);
  EXPECT_EQ(TdmCustomZelmoraC(&service).Service(), &service);
  EXPECT_EQ(TdmCustomZelmoraC(&service).Owner(), &service);
}

TEST(CustomModuleTest, DefaultHooksAcceptEverythingButRunning) {
  TdmCustomZelmoraC module(nullptr);
  // Set to true as a host does; starting from false, a hook that refused would go unnoticed.
  bool started = true, stopped = true, paused = true, continued = true;
  module.Start(nullptr, started);
  module.Stop(nullptr, stopped);
  module.Pause(nullptr, paused);
  module.Continue(nullptr, continued);
  module.Shutdown(nullptr);
  module.Configure();
  EXPECT_TRUE(started && stopped && paused && continued);

  try {
    module.Execute(nullptr);
    // Records the failure and leaves the test, so a run that does not throw cannot pass silently.
    FAIL() << "the abstract module ran";
  } catch (const ENoZelmoraCImplementation& e) {
    EXPECT_STREQ(e.what(), "Nema implementacije klijentskog servisa");
  }
}

TEST(ClassRegistryTest, AliasCreatesTheDefaultModule) {
  // Creating the default module loads settings and may report to the application, so both are set
  // up first and outlive every module.
  testing::ConfigFolders folders;
  testing::RecordingApplication app;
  // The second name differs only in case, so the lookup has to ignore case.
  for (const char* name : {"ZelmoraCService", "zelmoracservice"}) {
    std::optional<TzeModuleClass> found = GetClass(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->ClassName, "TdmDefaultZelmoraC");
    // Declared before the module, so the owner is still there when the module is destroyed.
    StubService service;
    std::unique_ptr<TdmCustomZelmoraC> module = found->Create(&service);
    EXPECT_NE(dynamic_cast<TdmDefaultZelmoraC*>(module.get()), nullptr);
    EXPECT_EQ(module->Service(), &service);
  }
  EXPECT_FALSE(GetClass("TdmCustomZelmoraC"));
}

TEST(ClassRegistryTest, RegistrarRemovesEveryAliasOfItsClass) {
  auto factory = [](TComponent* owner) { return std::make_unique<TdmCustomZelmoraC>(owner); };
  {
    TzeClassRegistrar registrar({"TdmTestModule", factory}, "TestAlias");
    // Added outside the registrar: its removal at the end of the scope shows that the clean-up
    // goes by class name, not by the registrar's own alias.
    RegisterClassAlias({"TdmTestModule", factory}, "SecondAlias");
    ASSERT_TRUE(GetClass("testalias"));
    ASSERT_TRUE(GetClass("SecondAlias"));
  }
  EXPECT_FALSE(GetClass("TestAlias"));
  EXPECT_FALSE(GetClass("SecondAlias"));
  // An alias of another class must survive the clean-up.
  EXPECT_TRUE(GetClass("ZelmoraCService"));
}

}  // namespace
}  // namespace zelmora
