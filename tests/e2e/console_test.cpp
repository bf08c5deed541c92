// A parent's whole job in the real window against the fake server: sign in, change rules,
// pair a device, send a command, read the history, sign out and come back.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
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

// The helpers are sent again with each call, so nothing has to survive in the page between calls.
// `body` is a list of statements and has to return the value the test wants.
json act(HostProcess& host, const std::string& body) { return host.eval(kActions + body); }
bool until(HostProcess& host, const std::string& expression, std::chrono::milliseconds t = 20s) {
  // wait_for evaluates an expression; the helpers are defined inline for it.
  return host.wait_for("(() => {" + kActions + " return " + expression + "; })()", t);
}
std::string shots() { return std::string(KINLUME_BUILD_DIR) + "/e2e-screenshots/"; }

// Signs in from the sign-in form and returns once the family's devices are listed. The ASSERT
// macros need a void function, and a failure ends only this helper, not the test that called it.
void sign_in(HostProcess& host, const FakeServer& server) {
  ASSERT_TRUE(until(host, "button('Продолжить') !== undefined")) << host.stderr_text();
  act(host, "type(field('Адрес сервера'), '" + server.api_url() +
                "'); type(field('Email'), 'parent@example.com'); type(field('Пароль'), 'secret123');"
                "button('Продолжить').click(); return true;");
  // The first condition guards the second while the form is still on screen: querySelector gives
  // null then, and reading its textContent would throw.
  ASSERT_TRUE(until(host, "$('.topbar .eyebrow') && $('.topbar .eyebrow').textContent === 'Семья Тест'"));
  // On an empty list element 0 is undefined, so this keeps waiting until the devices have arrived.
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
  // The games view has an `.inline-form input` as well, so the files view, known by its `.three`
  // list, must be showing before anything is typed.
  ASSERT_TRUE(until(host, "$('.rule-list.three') !== null"));
  // Upper case goes in and lower case must come out: `.BAT` is listed and stored as `.bat`.
  act(host, "type($('.inline-form input'), '.BAT'); button('Добавить').click(); return true;");
  ASSERT_TRUE(until(host, "texts('.rule-list.three h3')[0] === '.bat'"));
  host.screenshot(shots() + "console-files.png");

  act(host, "nav('Обзор').click(); return true;");
  ASSERT_TRUE(until(host, "button('Привязать') !== undefined"));
  act(host, "button('Привязать').click(); return true;");
  ASSERT_TRUE(until(host, "$('.pairing-code') && $('.pairing-code').textContent.length >= 6"));
  // `Закрыть` doesn't dismiss the pairing code here: it is the button that sends lock_games_now,
  // checked below as commands[0]. The view then changes because the status text is read in the
  // games view.
  act(host, "button('Закрыть').click(); nav('Игры').click(); return true;");
  ASSERT_TRUE(until(host, "$('.section-heading .muted').textContent === 'Команда отправлена'"));
  // The parent picks the second device; the next command goes to it.
  act(host, "nav('Обзор').click(); return true;");
  ASSERT_TRUE(until(host, "button('Ноутбук Веры') !== undefined"));
  act(host, "button('Ноутбук Веры').click(); return true;");
  ASSERT_TRUE(until(host, "$('.item-card.chosen h3').textContent === 'Ноутбук Веры'"));
  // The overview's one muted text names the device that the next command goes to.
  EXPECT_EQ(act(host, "return texts('.muted');"), json::parse(R"(["Ноутбук Веры"])"));
  act(host, "button('Сообщение').click(); return true;");

  json state = server.state();
  json family = state["families"][0];
  EXPECT_EQ(family["game_rules"][0]["target_value"], "Roblox.exe");
  EXPECT_EQ(family["extension_rules"][0]["extension"], ".bat");
  // The commands reached the server: the first for the device shown first, the second for the
  // device chosen.
  const auto id_of = [&](const std::string& name) {
    for (const auto& d : family["devices"]) {
      if (d["name"] == name) return d["id"];
    }
    return json();
  };
  json commands;
  // A click returns without waiting for its request to reach the server, so this polls up to 50
  // times with 100 ms between, about five seconds. A fresh json is null with size 0, which lets
  // the loop start.
  for (int i = 0; i < 50 && commands.size() < 2; ++i) {
    commands = server.state()["commands"];
    if (commands.size() < 2) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["command_type"], "lock_games_now");
  EXPECT_EQ(commands[0]["device_id"], id_of("Компьютер Мирона"));
  EXPECT_EQ(commands[0]["payload"], json::object());
  EXPECT_EQ(commands[1]["command_type"], "show_message");
  EXPECT_EQ(commands[1]["device_id"], id_of("Ноутбук Веры"));

  act(host, "nav('История').click(); return true;");
  ASSERT_TRUE(until(host, "$$('.timeline .audit-row').length > 0"));
  host.screenshot(shots() + "console-history.png");
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(Console, SignOutShowsDemoAndTheSessionSurvivesRestart) {
  FakeServer server;
  // Outlives the inner block, so the second host starts on the data the first one left.
  TempDir data;
  {
    HostProcess host({.data_home = data.path()});
    sign_in(host, server);
    act(host, "button('Выйти').click(); return true;");
    ASSERT_TRUE(until(host, "button('Демо') !== undefined"));
    host.screenshot(shots() + "console-sign-in.png");
    // The form comes back after signing out, and the password typed by sign_in must not still be
    // in it.
    EXPECT_EQ(act(host, "return field('Пароль').value;"), "");
    act(host, "button('Демо').click(); return true;");
    ASSERT_TRUE(until(host, "texts('.device-list h3')[0] === 'Игровой ПК'"));
    act(host, "button('Выйти').click(); return true;");
    // This second session is the one that has to survive: the first ended with the sign-out above.
    sign_in(host, server);
    host.close_window();
    // The old process has to be gone before another opens the same data folder.
    ASSERT_EQ(host.wait_exit(), 0);
  }
  HostProcess again({.data_home = data.path()});
  // No sign_in here: the family must appear from the stored session alone.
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
  // Read only after the status says the synchronisation is done, so it is a settled list to
  // compare with.
  const json before = act(host, "return texts('.rule-list h3');");

  // The server gains a rule, but the next synchronisation fails on one read.
  act(host, "const s = JSON.parse(localStorage.getItem('kn_session'));"
            "await fetch('" + server.api_url() + "/rules/games', {method: 'POST', headers: {"
            "'Content-Type': 'application/json', Authorization: 'Bearer ' + s.token},"
            "body: JSON.stringify({target_type: 'process_name', target_value: 'Added.exe', action: 'block'})});"
            "return true;");
  // Only the read of the extension rules fails; the games read would still deliver `Added.exe`. An
  // unchanged games list therefore shows that one failed read keeps the results of the others from
  // being applied.
  server.configure({{"failRead", {{"path", "/rules/extensions"}, {"status", 500}, {"message", "Сбой чтения"}}}});
  act(host, "$('.icon-button[title=\"Синхронизировать\"]').click(); return true;");
  // The server's message becoming the status marks the end of the failed synchronisation;
  // comparing the lists earlier would prove nothing.
  ASSERT_TRUE(until(host, "$('.section-heading .muted').textContent === 'Сбой чтения'"));
  EXPECT_EQ(act(host, "return texts('.rule-list h3');"), before);
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

// The local time of `when` as the console shows the time of kept lists: DD.MM.YYYY HH:MM.
std::string shown_time(std::chrono::system_clock::time_point when) {
  // The result has whole minutes in the machine's own time zone: a local time of 9:07:42 ends in
  // `09:07`, the seconds dropped, not rounded.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
  return text;
}

// Restarted while the server is down, the console shows the family's last synchronised lists
// and says on every view that the server is away and when the lists are from. A command has no
// device to go to: no synchronisation of this run has listed one.
TEST(Console, RestartWithTheServerDownShowsTheKeptListsAndSaysSo) {
  TempDir data;
  std::chrono::system_clock::time_point before, after;
  {
    FakeServer server;
    HostProcess host({.data_home = data.path()});
    // The test can't know the exact moment of the synchronisation, only that it lies between
    // `before` and `after`.
    before = std::chrono::system_clock::now();
    sign_in(host, server);
    after = std::chrono::system_clock::now();
    // With the server reachable there is no notice at all; a missing element comes back as JSON
    // null.
    EXPECT_EQ(act(host, "return $('.notice-line');"), nullptr);
    host.close_window();
    ASSERT_EQ(host.wait_exit(), 0);
  }  // The server has stopped: its address now refuses connections.
  HostProcess again({.data_home = data.path()});
  ASSERT_TRUE(
      until(again, "$('.topbar .eyebrow') && $('.topbar .eyebrow').textContent === 'Семья Тест'"))
      << again.stderr_text();
  const json devices = json::array({"Компьютер Мирона", "Ноутбук Веры", "Старый ПК"});
  EXPECT_EQ(act(again, "return texts('.device-list h3');"), devices);

  // The engine's own "Load failed" never shows; the time is that of the first run's synchronisation.
  ASSERT_TRUE(until(again, "$('.notice-line').textContent.startsWith('Нет связи с сервером. ')"));
  const std::string notice = act(again, "return $('.notice-line').textContent;");
  // The notice shows whole minutes, and signing in may cross into the next: begun at 10:04:59 and
  // synchronised at 10:05:01, it reads 10:05, which only `after` matches.
  EXPECT_TRUE(notice == "Нет связи с сервером. Данные на " + shown_time(before) ||
              notice == "Нет связи с сервером. Данные на " + shown_time(after))
      << notice;
  again.screenshot(shots() + "console-server-down.png");

  for (const char* view : {"Игры", "Файлы", "История"}) {
    act(again, std::string("nav('") + view + "').click(); return true;");
    ASSERT_TRUE(until(again, "$('.rule-list, .timeline') !== null"));
    EXPECT_EQ(act(again, "return $('.notice-line').textContent;"), notice) << view;
    EXPECT_GT(act(again, "return $$('.rule-list article, .timeline article').length;"), 0) << view;
  }
  act(again, "nav('Игры').click(); return true;");
  EXPECT_EQ(act(again, "return $('.section-heading .muted').textContent;"), "Нет связи с сервером");

  act(again, "nav('Обзор').click(); return true;");
  ASSERT_TRUE(until(again, "texts('.device-list h3').length === 3"));
  // The three kept devices are shown, but none has a choice button, so the command target reads
  // `Нет устройства`.
  EXPECT_EQ(act(again, "return [$$('.device-choice').length, texts('.muted')];"),
            json::parse(R"([0, ["Нет устройства"]])"));
  // `Закрыть` sends the lock command, as in the first test; with no device to take it, the status
  // says it was added locally.
  act(again, "button('Закрыть').click(); nav('Игры').click(); return true;");
  ASSERT_TRUE(
      until(again, "$('.section-heading .muted').textContent === 'Команда добавлена локально'"));

  // Signing out forgets the kept lists along with the session.
  act(again, "button('Выйти').click(); return true;");
  ASSERT_TRUE(until(again, "button('Демо') !== undefined"));
  // getItem gives null for a key that isn't there, so both entries must have been removed, not
  // just emptied.
  EXPECT_EQ(act(again, "return [localStorage.getItem('kn_lists'), localStorage.getItem('kn_session')];"),
            json::parse("[null, null]"));
  again.close_window();
  EXPECT_EQ(again.wait_exit(), 0);
}

// A server whose text fields hold objects, arrays, booleans or numbers: every view still shows,
// the odd values as their fallbacks, and "Выйти" still signs out.
TEST(Console, OddTypedAnswersKeepEveryViewAndSignOut) {
  FakeServer server;
  TempDir data;
  HostProcess host({.data_home = data.path()});
  sign_in(host, server);
  // The ids stay plain numbers, so a fallback can be traced to its record, as in `Устройство 901`.
  server.add_records(json::parse(R"({
    "devices": [{"id": 901, "name": {"ru": "ПК"}, "child_name": ["Мирон"], "os": true,
                 "status": {"online": true}, "last_seen_at": false}],
    "game_rules": [{"id": 902, "target_type": {"a": 1}, "target_value": ["Roblox.exe"],
                    "action": "block", "priority_owner_role": {"toString": "x"}}],
    "extension_rules": [{"id": 903, "extension": {"toString": "x"}, "action": [1],
                         "priority_owner_role": true}],
    "schedules": [{"id": 904, "weekday": {"n": 1}, "start_time": true, "end_time": ["20:00:00"],
                   "mode": {}, "priority_owner_role": "organizer"}],
    "events": [{"id": 905, "event_type": false, "message": {"ru": "Событие"}, "device_name": ["x"],
                "actor_name": {"toString": "x"}, "created_at": 1765400000}]
  })"));
  act(host, "$('.icon-button[title=\"Синхронизировать\"]').click(); return true;");
  ASSERT_TRUE(until(host, "$$('.device-list article').length === 4"));
  // Lists each element inside the first match, svg parts left out, as `tag.class text`. A parent's
  // text contains its children's, so the same words turn up more than once: the `div` of a device
  // card repeats its `h3` and `p`.
  const std::string first_card =
      "const card = $(SELECTOR); return [...card.querySelectorAll('*')].filter((e) => e.tagName "
      "!== 'svg' &&"
      " !e.closest('svg')).map((e) => e.tagName.toLowerCase() + '.' + e.className + ' ' + "
      "e.textContent);";
  const auto card = [&](const std::string& selector) {
    std::string body = first_card;
    // 8 is the length of `SELECTOR`. The selector goes into single quotes, so it must not contain
    // one itself.
    body.replace(body.find("SELECTOR"), 8, "'" + selector + "'");
    return act(host, body);
  };
  // A device whose name is no text is named by its id, and is still a device commands can go to.
  EXPECT_EQ(card(".device-list article"),
            json::parse(R"(["div.status-dot ", "div. Устройство 901Не назначено · ",
                            "h3. Устройство 901", "button.device-choice Устройство 901",
                            "p. Не назначено · ", "span.badge неизвестно"])"));
  // The added device raises the total to 4 and, being listed first, is the command target without
  // being picked.
  EXPECT_EQ(act(host, "return [$('.metric strong').textContent, texts('.muted')];"),
            json::parse(R"(["1/4", ["Устройство 901"]])"));

  act(host, "nav('Игры').click(); return true;");
  ASSERT_TRUE(until(host, "$('.section-heading .muted').textContent === 'Синхронизировано'"));
  // An array or object in place of text shows as nothing, while the badge falls back to
  // `родитель`.
  EXPECT_EQ(card(".rule-list article"),
            json::parse(R"(["div. ", "h3. ", "p. ", "span.badge родитель"])"));
  // The schedules share the games view; `:not(.wide)` picks their panel. `true` and an array as
  // times both give `--:--`.
  EXPECT_EQ(
      card(".content-grid > .panel:not(.wide) .rule-list article"),
      json::parse(
          R"(["div. День--:-- - --:--", "h3. День", "p. --:-- - --:--", "span.badge закрыто"])"));
  act(host, "nav('Файлы').click(); return true;");
  ASSERT_TRUE(until(host, "$('.rule-list.three') !== null"));
  EXPECT_EQ(card(".rule-list.three article"),
            json::parse(R"(["div. ", "h3. ", "p. ", "span.badge родитель"])"));
  act(host, "nav('История').click(); return true;");
  ASSERT_TRUE(until(host, "$('.timeline') !== null"));
  // A number is the one odd type kept as text here: created_at shows its digits, while false,
  // objects and arrays leave their places empty.
  EXPECT_EQ(
      card(".timeline .audit-row"),
      json::parse(R"(["div.audit-icon ", "div.  · 1765400000", "h3. ", "p.  · 1765400000"])"));
  host.screenshot(shots() + "console-odd-values.png");

  act(host, "button('Выйти').click(); return true;");
  ASSERT_TRUE(
      until(host, "button('Демо') !== undefined && $('.status-line').textContent === 'Вы вышли'"));
  host.close_window();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace kinlume::e2e
