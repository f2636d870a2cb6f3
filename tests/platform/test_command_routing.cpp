// Routing of commands and of their user-interface state through the chain
// view, document, child frame, main frame, application.

#include "platform/CommandRouting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumavo::platform;

namespace {

// Logs "name:id" to the shared log when one of its commands runs, and registers update handlers as
// given.
class Target : public CCommandTarget {
public:
    explicit Target(const char* name, std::vector<std::string>* log) : m_name(name), m_log(log) {}
    void handles(int id) {
        m_messageMap.On(id, [this, id] { m_log->push_back(m_name + ":" + std::to_string(id)); });
    }
    void updates(int id, std::function<void(CCmdUI&)> update) { m_messageMap.OnUpdate(id, std::move(update)); }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

class Routing : public ::testing::Test {
protected:
    std::vector<std::string> log;
    Target view{"view", &log}, document{"document", &log}, child{"child", &log}, frame{"frame", &log},
        app{"app", &log};
    // The links are in routing order, view first and app last; chain() reads links on each call,
    // so a test that reassigns links changes the next chain.
    std::vector<ICommandTarget*> links{&view, &document, &child, &frame, &app};
    CommandChain chain() const { return CommandChain(links.data(), links.size()); }
};

TEST_F(Routing, FirstHandlerInChainOrderRuns) {
    app.handles(1);
    document.handles(1);
    frame.handles(1);
    // The document comes before the frame and the app in the chain, so only its handler runs,
    // though the app registered first.
    EXPECT_TRUE(RouteCommand(chain(), 1));
    EXPECT_EQ(log, std::vector<std::string>{"document:1"});
    app.handles(2);
    EXPECT_TRUE(RouteCommand(chain(), 2));
    EXPECT_EQ(log.back(), "app:2");
}

TEST_F(Routing, UnhandledCommandIsDisabledAndDoesNotRun) {
    CCmdUI ui(7);
    // No target handles 7, so the update leaves it disabled and RouteCommand refuses it.
    RouteCommandUI(chain(), ui);
    EXPECT_FALSE(ui.m_bEnabled);
    EXPECT_FALSE(RouteCommand(chain(), 7));
}

TEST_F(Routing, HandledCommandWithoutUpdateHandlerIsEnabled) {
    child.handles(3);
    EXPECT_TRUE(IsCommandEnabled(chain(), 3));
}

TEST_F(Routing, FirstUpdateHandlerDecides) {
    frame.handles(4);
    // The view is first in the chain, so its update decides and the app's Enable(true) has no
    // effect.
    view.updates(4, [](CCmdUI& ui) {
        ui.Enable(false);
        ui.SetCheck(1);
    });
    app.updates(4, [](CCmdUI& ui) { ui.Enable(true); });
    CCmdUI ui(4);
    RouteCommandUI(chain(), ui);
    EXPECT_FALSE(ui.m_bEnabled);
    EXPECT_EQ(ui.check(), 1);
    // A disabled command is not run, even though a handler exists.
    EXPECT_FALSE(RouteCommand(chain(), 4));
    EXPECT_TRUE(log.empty());
}

TEST_F(Routing, UpdateHandlerThatOnlyChecksLeavesAutomaticEnabling) {
    // This update sets check and text but never calls Enable, so enabling still follows whether
    // some target handles the command.
    document.updates(5, [](CCmdUI& ui) { ui.SetCheck(0); ui.SetText(QStringLiteral("Five")); });
    CCmdUI ui(5);
    RouteCommandUI(chain(), ui);
    EXPECT_FALSE(ui.m_bEnabled);  // no handler anywhere
    EXPECT_EQ(ui.check(), 0);
    EXPECT_EQ(ui.text(), QStringLiteral("Five"));
    app.handles(5);
    EXPECT_TRUE(IsCommandEnabled(chain(), 5));
}

TEST_F(Routing, MissingLinksAreSkipped) {
    // Null links are skipped and routing goes on to the next link.
    links = {nullptr, nullptr, nullptr, &frame, nullptr};
    frame.handles(6);
    EXPECT_TRUE(RouteCommand(chain(), 6));
    EXPECT_EQ(log, std::vector<std::string>{"frame:6"});
}

TEST(CommandMap, RangeHandlersGetTheirId) {
    CommandMap map;
    std::vector<int> seen;
    // One handler covers all three ids and receives the id that was run.
    map.OnRange({10, 11, 12}, [&seen](int id) { seen.push_back(id); });
    EXPECT_TRUE(map.Run(11));
    EXPECT_TRUE(map.Run(12));
    EXPECT_FALSE(map.Run(13));
    EXPECT_EQ(seen, (std::vector<int>{11, 12}));
}

}  // namespace
