#include "game/command_line.h"

#include <tuple>

#include <gtest/gtest.h>

namespace kamrel::game {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, OptionsAndTheProgramsParameters) {
  const struct {
    std::vector<std::string_view> args;
    Action what;
    bool mono;
    std::string record, replay;
    std::vector<std::string> program;
  } cases[] = {
      {{}, Action::Play, false, "", "", {}},
      {{"--mono"}, Action::Play, true, "", "", {}},
      {{"/ShowAdapter"}, Action::Play, false, "", "", {"/ShowAdapter"}},
      // Only the first parameter asks for the report; the program decides.
      {{"--mono", "/showadapter", "x"}, Action::Play, true, "", "", {"/showadapter", "x"}},
      {{"--record", "spiel.rec"}, Action::Play, false, "spiel.rec", "", {}},
      {{"--record=-spiel-"}, Action::Play, false, "-spiel-", "", {}},
      {{"--record", "a", "--record", "b"}, Action::Play, false, "b", "", {}},
      {{"--replay", "--mono"}, Action::Play, false, "", "--mono", {}},
      {{"--mono", "--replay=a b"}, Action::Play, true, "", "a b", {}},
      {{"-h"}, Action::Help, false, "", "", {}},
      {{"--mono", "--help", "--bogus"}, Action::Help, true, "", "", {}},
      {{"--version", "-h"}, Action::Version, false, "", "", {}},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    const std::string where = c.args.empty() ? "(none)" : std::string(c.args[0]);
    EXPECT_EQ(line.What, c.what) << where;
    EXPECT_EQ(line.Monochrome, c.mono) << where;
    EXPECT_EQ(line.RecordFile, c.record) << where;
    EXPECT_EQ(line.ReplayFile, c.replay) << where;
    EXPECT_EQ(line.ProgramArguments, c.program) << where;
    EXPECT_EQ(line.Error, "") << where;
  }
}

// One German line naming what is wrong; the first mistake counts, and a
// later --help does not hide it.
TEST(CommandLine, MistakesAreNamed) {
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "kamrel: unbekannte Option „--bogus“"},
      {{"-x", "--help"}, "kamrel: unbekannte Option „-x“"},
      {{"-"}, "kamrel: unbekannte Option „-“"},
      {{"--mono=1"}, "kamrel: unbekannte Option „--mono=1“"},
      {{"--recording", "a"}, "kamrel: unbekannte Option „--recording“"},
      {{"--record"}, "kamrel: --record braucht einen Dateinamen"},
      {{"--record="}, "kamrel: --record braucht einen Dateinamen"},
      {{"--replay"}, "kamrel: --replay braucht einen Dateinamen"},
      {{"--record", "a", "--replay", "b"}, "kamrel: --record und --replay gehen nicht zusammen"},
      {{"--window", "--replay", "a"}, "kamrel: --window geht nicht mit --record oder --replay"},
      {{"--replay", "a", "--data-home"}, "kamrel: --data-home geht nicht mit --replay"},
      {{"--replay", "a", "/ShowAdapter"},
       "kamrel: eine Wiedergabe nimmt die Parameter der Aufzeichnung, nicht „/ShowAdapter“"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.What, Action::Error) << c.args[0];
    EXPECT_EQ(line.Error, c.error);
    EXPECT_EQ(line.Error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, WindowAndDataHomeChooseWhereAndPassTheRestOn) {
  const std::vector<std::string_view> args = {"--window", "--data-home", "/ShowAdapter"};
  const CommandLine line = ParseCommandLine(args);
  EXPECT_EQ(line.What, Action::Play);
  EXPECT_TRUE(line.Window);
  EXPECT_TRUE(line.DataHome);
  EXPECT_EQ(line.ProgramArguments, std::vector<std::string>{"/ShowAdapter"});
  EXPECT_FALSE(ParseCommandLine({}).DataHome);
}

// Two machines: the host's port is optional, the guest's and the watcher's host is not.
TEST(CommandLine, HostAndJoin) {
  const struct {
    std::vector<std::string_view> args;
    bool host;
    std::uint16_t port;
    std::string join;
    std::vector<std::string> program;
  } cases[] = {
      {{"--host"}, true, 0, "", {}},
      {{"--host", "7000"}, true, 7000, "", {}},
      {{"--host=7000", "/ShowAdapter"}, true, 7000, "", {"/ShowAdapter"}},
      {{"--host", "/ShowAdapter"}, true, 0, "", {"/ShowAdapter"}},
      {{"--window", "--join", "rechner:7000"}, false, 0, "rechner:7000", {}},
      {{"--join=10.0.0.2"}, false, 0, "10.0.0.2", {}},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    ASSERT_EQ(line.What, Action::Play) << c.args[0] << line.Error;
    EXPECT_EQ(line.Host, c.host) << c.args[0];
    EXPECT_EQ(line.Port, c.port) << c.args[0];
    EXPECT_EQ(line.Join, c.join) << c.args[0];
    EXPECT_EQ(line.ProgramArguments, c.program) << c.args[0];
  }
  for (const auto& [args, watch, window] :
       {std::tuple{std::vector<std::string_view>{"--watch", "rechner:7000"}, "rechner:7000", false},
        std::tuple{std::vector<std::string_view>{"--window", "--watch=10.0.0.2"}, "10.0.0.2",
                   true}}) {
    const CommandLine line = ParseCommandLine(args);
    ASSERT_EQ(line.What, Action::Play) << line.Error;
    EXPECT_EQ(line.Watch, watch);
    EXPECT_EQ(line.Window, window);
    EXPECT_FALSE(line.Host);
  }
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } mistakes[] = {
      {{"--host=0"}, "kamrel: --host braucht einen Port von 1 bis 65535, nicht „0“"},
      {{"--host", "70000"}, "kamrel: --host braucht einen Port von 1 bis 65535, nicht „70000“"},
      {{"--join"}, "kamrel: --join braucht den Rechner des Gastgebers"},
      {{"--host", "--join", "a"}, "kamrel: --host und --join gehen nicht zusammen"},
      {{"--join", "a", "--replay", "b"}, "kamrel: --replay geht nicht mit --host oder --join"},
      {{"--join", "a", "/ShowAdapter"},
       "kamrel: ein Gast spielt mit den Parametern des Gastgebers, nicht mit „/ShowAdapter“"},
      {{"--watch"}, "kamrel: --watch braucht den Rechner des Gastgebers"},
      {{"--host", "--watch", "a"}, "kamrel: --watch geht nicht mit --host oder --join"},
      {{"--watch", "a", "--join", "a"}, "kamrel: --watch geht nicht mit --host oder --join"},
      {{"--watch", "a", "--record", "b"}, "kamrel: --watch geht nicht mit --record oder --replay"},
      {{"--watch", "a", "--partner"},
       "kamrel: --partner geht nicht mit --watch: den Partner stellt der Gastgeber"},
      {{"--watch", "a", "/ShowAdapter"},
       "kamrel: ein Zuschauer sieht das Spiel mit den Parametern des Gastgebers, nicht mit "
       "„/ShowAdapter“"},
  };
  for (const auto& c : mistakes) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.What, Action::Error) << c.args[0];
    EXPECT_EQ(line.Error, c.error);
  }
}

// The partner's hand is optional (the right one); on the host it is the
// host's, and neither a replay nor a guest has one.
TEST(CommandLine, Partner) {
  const struct {
    std::vector<std::string_view> args;
    std::string partner;
    std::vector<std::string> program;
  } cases[] = {
      {{}, "", {}},
      {{"--partner"}, "right", {}},
      {{"--partner", "left"}, "left", {}},
      {{"--partner=both", "--window"}, "both", {}},
      {{"--partner", "/ShowAdapter"}, "right", {"/ShowAdapter"}},
      {{"--record", "a", "--partner", "right"}, "right", {}},
      {{"--host", "--partner"}, "left", {}},
      {{"--partner", "left", "--host", "7000"}, "left", {}},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    const std::string where = c.args.empty() ? "(none)" : std::string(c.args[0]);
    ASSERT_EQ(line.What, Action::Play) << where << line.Error;
    EXPECT_EQ(line.Partner, c.partner) << where;
    EXPECT_EQ(line.ProgramArguments, c.program) << where;
  }
  const struct {
    std::vector<std::string_view> args;
    std::string error;
  } mistakes[] = {
      {{"--partner=oben"}, "kamrel: --partner nimmt left, right oder both, nicht „oben“"},
      {{"--partner=", "left"}, "kamrel: --partner nimmt left, right oder both, nicht „“"},
      {{"--replay", "a", "--partner"},
       "kamrel: --partner geht nicht mit --replay: die Aufzeichnung hat die Tasten des Partners"},
      {{"--join", "a", "--partner"},
       "kamrel: --partner geht nicht mit --join: den Partner stellt der Gastgeber"},
      {{"--host", "--partner", "both"},
       "kamrel: mit --host spielt der Partner die Hand des Gastgebers, left"},
      {{"--partner=right", "--host"},
       "kamrel: mit --host spielt der Partner die Hand des Gastgebers, left"},
  };
  for (const auto& c : mistakes) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.What, Action::Error) << c.args[0];
    EXPECT_EQ(line.Error, c.error);
  }
}

TEST(CommandLine, TheUsageNamesOptionsKeysAndVariables) {
  const std::string_view usage = UsageText();
  for (std::string_view part : {"--help",
                                "--version",
                                "--mono",
                                "--window",
                                "--data-home",
                                "--record DATEI",
                                "--replay DATEI",
                                "--host [PORT]",
                                "--join RECHNER[:PORT]",
                                "--watch RECHNER[:PORT]",
                                "--partner [HAND]",
                                "/ShowAdapter",
                                "linke Hand",
                                "rechte Hand",
                                "J, K, Ö",
                                "U, Ü",
                                "Esc",
                                "Strg+C",
                                "NO_COLOR",
                                "ESCDELAY",
                                "MSGPATH"}) {
    EXPECT_NE(usage.find(part), std::string_view::npos) << part;
  }
  for (std::size_t end = 0, start = 0; (end = usage.find('\n', start)) != usage.npos;
       start = end + 1) {
    // Columns, not bytes: the umlauts take two bytes each.
    std::size_t columns = 0;
    for (std::size_t i = start; i < end; ++i) columns += (usage[i] & 0xC0) != 0x80;
    EXPECT_LE(columns, 79u) << usage.substr(start, end - start);
  }
  EXPECT_EQ(VersionText(), "KAMREL " + std::string(ProgramVersion()));
  EXPECT_EQ(UsageHint(), "Mehr mit „kamrel --help“.");
}

}  // namespace
}  // namespace kamrel::game
