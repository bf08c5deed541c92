// A parent's whole job in the real window against the fake server: sign in, change rules,
// pair a device, send a command, read the history, sign out and come back.
#include <gtest/gtest.h>

#include <thread>

#include "fake_server.hpp"
#include "host_process.hpp"

namespace kinlume::e2e {
namespace {

// Page actions as a parent does them: find by visible text or label, type, click.
const std::string kActions = R"(
  const $ = (s) => document.querySelector(s);
  const $$ = (s) => [...document.querySelectorAll(s)];
  const button = (text) => $$('button').find((b) => b.textContent.trim() === text);
  const nav = (title) => $(`nav button[title="${title}"]`);
  const field = (label) => $$('label').find((l) => l.firstChild.textContent.trim() === label).querySelector('input');
  const type = (input, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const texts = (s) => $$(s).map((e) => e.textContent);
)";

json act(HostProcess& host, const std::string& body) { return host.eval(kActions + body); }
bool until(HostProcess& host, const std::string& expression, std::chrono::milliseconds t = 20s) {
  // wait_for evaluates an expression; the helpers are defined inline for it.
  return host.wait_for("(() => {" + kActions + " return " + expression + "; })()", t);
}
std::string shots() { return std::string(KINLUME_BUILD_DIR) + "/e2e-screenshots/"; }

void sign_in(HostProcess& host, const FakeServer& server) {
  ASSERT_TRUE(until(host, "button('Продолжить') !== undefined")) << host.stderr_text();
  act(host, "type(field('Адрес сервера'), '" + server.api_url() +
                "'); type(field('Email'), 'parent@example.com'); type(field('Пароль'), 'secret123');"
                "button('Продолжить').click(); return true;");
  ASSERT_TRUE(until(host, "$('.topbar .eyebrow') && $('.topbar .eyebrow').textContent === 'Семья Тест'"));
  ASSERT_TRUE(until(host, "texts('.device-list h3')[0] === 'Компьютер Мирона'"));
}

TEST(Console, SignInChangeRulesPairCommandAndHistory) {
  FakeServer server;
  TempDir data;
  HostProcess host({.data_home = data.path()});
  sign_in(host, server);
  host.screenshot(shots() + "console-home.png");

  act(host, "nav('Игры').click(); return true;");
  ASSERT_TRUE(until(host, "$('.section-heading .muted').textContent === 'Синхронизировано'"));
  act(host, "type($('.inline-form input'), '  Roblox.exe  '); button('Добавить').click(); return true;");
  ASSERT_TRUE(until(host, "texts('.rule-list h3')[0] === 'Roblox.exe'"));
  EXPECT_EQ(act(host, "return $('.inline-form input').value;"), "");
  host.screenshot(shots() + "console-games.png");

  act(host, "nav('Файлы').click(); return true;");
  ASSERT_TRUE(until(host, "$('.rule-list.three') !== null"));
  act(host, "type($('.inline-form input'), '.BAT'); button('Добавить').click(); return true;");
  ASSERT_TRUE(until(host, "texts('.rule-list.three h3')[0] === '.bat'"));
  host.screenshot(shots() + "console-files.png");

  act(host, "nav('Обзор').click(); return true;");
  ASSERT_TRUE(until(host, "button('Привязать') !== undefined"));
  act(host, "button('Привязать').click(); return true;");
  ASSERT_TRUE(until(host, "$('.pairing-code') && $('.pairing-code').textContent.length >= 6"));
  act(host, "button('Закрыть').click(); return true;");

  json state = server.state();
  json family = state["families"][0];
  EXPECT_EQ(family["game_rules"][0]["target_value"], "Roblox.exe");
  EXPECT_EQ(family["extension_rules"][0]["extension"], ".bat");
  // The command reached the server, for the device shown first.
  json first_device;
  for (const auto& d : family["devices"]) {
    if (d["name"] == "Компьютер Мирона") first_device = d;
  }
  json commands;
  for (int i = 0; i < 50 && commands.empty(); ++i) {
    commands = server.state()["commands"];
    if (commands.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["command_type"], "lock_games_now");
  EXPECT_EQ(commands[0]["device_id"], first_device["id"]);
  EXPECT_EQ(commands[0]["payload"], json::object());

  act(host, "nav('История').click(); return true;");
  ASSERT_TRUE(until(host, "$$('.timeline .audit-row').length > 0"));
  host.screenshot(shots() + "console-history.png");
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(Console, SignOutShowsDemoAndTheSessionSurvivesRestart) {
  FakeServer server;
  TempDir data;
  {
    HostProcess host({.data_home = data.path()});
    sign_in(host, server);
    act(host, "button('Выйти').click(); return true;");
    ASSERT_TRUE(until(host, "button('Демо') !== undefined"));
    host.screenshot(shots() + "console-sign-in.png");
    EXPECT_EQ(act(host, "return field('Пароль').value;"), "");
    act(host, "button('Демо').click(); return true;");
    ASSERT_TRUE(until(host, "texts('.device-list h3')[0] === 'Игровой ПК'"));
    act(host, "button('Выйти').click(); return true;");
    sign_in(host, server);
    host.close_window();
    ASSERT_EQ(host.wait_exit(), 0);
  }
  HostProcess again({.data_home = data.path()});
  ASSERT_TRUE(until(again, "$('.topbar .eyebrow') && $('.topbar .eyebrow').textContent === 'Семья Тест'"));
  ASSERT_TRUE(until(again, "texts('.device-list h3')[0] === 'Компьютер Мирона'"));
  again.close_window();
  EXPECT_EQ(again.wait_exit(), 0);
}

TEST(Console, AFailingReadChangesNoList) {
  FakeServer server;
  TempDir data;
  HostProcess host({.data_home = data.path()});
  sign_in(host, server);
  act(host, "nav('Игры').click(); return true;");
  ASSERT_TRUE(until(host, "$('.section-heading .muted').textContent === 'Синхронизировано'"));
  const json before = act(host, "return texts('.rule-list h3');");

  // The server gains a rule, but the next synchronisation fails on one read.
  act(host, "const s = JSON.parse(localStorage.getItem('kn_session'));"
            "await fetch('" + server.api_url() + "/rules/games', {method: 'POST', headers: {"
            "'Content-Type': 'application/json', Authorization: 'Bearer ' + s.token},"
            "body: JSON.stringify({target_type: 'process_name', target_value: 'Added.exe', action: 'block'})});"
            "return true;");
  server.configure({{"failRead", {{"path", "/rules/extensions"}, {"status", 500}, {"message", "Сбой чтения"}}}});
  act(host, "$('.icon-button[title=\"Синхронизировать\"]').click(); return true;");
  ASSERT_TRUE(until(host, "$('.section-heading .muted').textContent === 'Сбой чтения'"));
  EXPECT_EQ(act(host, "return texts('.rule-list h3');"), before);
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace kinlume::e2e
