/*
 * Turns the program's arguments into one CommandLine value and supplies the usage, version and
 * build texts. ParseCommandLine walks the arguments once, storing options and passing words
 * without a dash through as program parameters, then checks which options exclude each other.
 * Small helpers recognise an option, take its value from after "=" or from the next argument, and
 * check ports and hands. A mistake ends parsing at once with a result that carries a message
 * instead of settings. Nothing is printed or opened here; the caller acts on the returned action.
 */
#include "game/command_line.h"

#include <charconv>

#include "game/build_id.h"

namespace kamrel::game {

namespace {

// A raw literal, so line breaks and column alignment reach the terminal as typed. The default port
// stands here as text only: the parser leaves Port at 0 when none is given.
constexpr std::string_view kUsage = R"(Aufruf: kamrel [OPTION]... [/ShowAdapter]
Zwei Steine fallen zugleich in einen Schacht, und jede Hand lenkt einen.

Optionen:
  -h, --help          diese Hilfe zeigen
      --version       Name und Version zeigen
      --mono          einfarbig zeigen
      --window        in einem eigenen Fenster spielen, wie der VGA-Textschirm
      --data-home     die Dateien statt im aktuellen Verzeichnis in
                      $XDG_DATA_HOME/kamrel halten (~/.local/share/kamrel)
      --record DATEI  das Spiel in DATEI aufzeichnen
      --replay DATEI  eine Aufzeichnung abspielen; eine Taste hält sie an
      --host [PORT]   zu zweit auf zwei Rechnern spielen: auf einen Mitspieler
                      warten (Port 6437, wenn keiner genannt ist), der mit
                      --join oder im Browser unter http://RECHNER:PORT/ den
                      gezeigten Code eingibt; Esc spielt allein
      --join RECHNER[:PORT]
                      beim Gastgeber auf RECHNER mitspielen, mit seinem Code
      --watch RECHNER[:PORT]
                      dem Spiel des Gastgebers auf RECHNER zuschauen, mit
                      seinem Code zum Zuschauen; Esc: nicht mehr zuschauen
      --partner [HAND]
                      der Rechner spielt mit und lenkt die Hand HAND: left
                      (links), right (rechts, so auch ohne HAND) oder both
                      (beide: zum Zusehen; eine Taste, die einen Stein lenkt,
                      gibt ihn dem Spieler zurück); mit --host die Hand des
                      Gastgebers
  /ShowAdapter        Anzeige und Prozessor melden, ohne zu spielen

Tasten           linke Hand   rechte Hand   Ziffernblock
  links          W            I             7
  rechts         R            P             9
  drehen         E            O             8
  ablegen        A, F         J, K, Ö       4
  tauschen       Q, T         U, Ü          6
  Leertaste: beide ablegen      +: schneller       Z, 1: Vorausschau
  F1: Hilfe   F7: Fanfare und Trauermarsch   F8: Abwurf-Ton
  F9: Laufschrift   F10: Pause   Alt+S: Ton   Alt+M: Maus
  Zu zweit steuert der Gastgeber mit beiden Tastengruppen den linken Stein,
  der Gast den rechten; Leertaste legt nur den eigenen ab. Ebenso lenkt,
  wer mit dem Rechner spielt, seinen Stein mit beiden Tastengruppen.
  Esc: Spiel beenden   Strg+C: Programm beenden
  Esc, Enter: die Melodie nach einem Spiel abkürzen
  F2 nach der Melodie: Highscores überspringen, sofort weiterspielen

Umgebung:
  NO_COLOR   nicht leer: einfarbig
  ESCDELAY   wie viele Millisekunden (1 bis 5000, sonst 50) ein einzelnes Esc
             auf den Rest einer Tastenfolge wartet
  MSGPATH    das Verzeichnis von FILEIO.ERR, den Texten der Ein- und
             Ausgabefehler
)";

// "--record FILE" or "--record=FILE"; false when there is no file name.
bool TakeFile(std::string_view option, std::span<const std::string_view> args, std::size_t& i,
              std::string& file) {
  const std::string_view arg = args[i];
  // IsOption has already matched, so a longer argument has "=" right after the option. For
  // "--record=a.txt" the option has 8 characters and the name starts at 9; "--record=" leaves an
  // empty name and fails.
  if (arg.size() > option.size()) {
    file = arg.substr(option.size() + 1);
  } else if (i + 1 < args.size()) {
    // Advances the caller's index too, so the loop in ParseCommandLine does not read the value
    // again as an argument of its own.
    file = args[++i];
  } else {
    // An earlier use of the option may have filled the string; without clearing it, a later
    // "--record" lacking a name would pass with the old one.
    file.clear();
  }
  return !file.empty();
}

// A port: a number from 1 to 65535.
bool Port(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  // Parsed into an unsigned, not straight into the 16-bit port, so that 65536 is seen as too
  // large. The end check refuses trailing characters such as the x in "80x"; empty text, signs and
  // overflow come back as errors.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool IsHand(std::string_view word) { return word == "left" || word == "right" || word == "both"; }

bool IsOption(std::string_view arg, std::string_view option) {
  // The index stays in range: an argument that starts with the option but is not equal to it has
  // at least one more character. The "=" test keeps "--recorder" from passing as "--record".
  return arg == option || (arg.starts_with(option) && arg[option.size()] == '=');
}

// Starts from a fresh CommandLine, so settings gathered before the mistake are dropped and just
// the action and the message differ from the defaults.
CommandLine Failed(std::string message) {
  CommandLine line;
  line.What = CommandLine::Action::Error;
  line.Error = "kamrel: " + std::move(message);
  return line;
}

}  // namespace

// Exclusions are checked after the loop, once every argument has been seen, so the order of two
// clashing options does not matter. When several clashes apply, the first check below decides the
// message.
CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  bool partner_named = false;  // a hand given, not taken by default
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Returning from inside the loop also skips the exclusion checks, so help appears even after
    // options that clash.
    if (arg == "-h" || arg == "--help") {
      line.What = CommandLine::Action::Help;
      return line;
    }
    if (arg == "--version") {
      line.What = CommandLine::Action::Version;
      return line;
    }
    if (arg == "--mono") {
      line.Monochrome = true;
    } else if (arg == "--window") {
      line.Window = true;
    } else if (arg == "--data-home") {
      line.DataHome = true;
    } else if (IsOption(arg, "--record")) {
      if (!TakeFile("--record", args, i, line.RecordFile)) {
        return Failed("--record braucht einen Dateinamen");
      }
    } else if (IsOption(arg, "--replay")) {
      if (!TakeFile("--replay", args, i, line.ReplayFile)) {
        return Failed("--replay braucht einen Dateinamen");
      }
    } else if (IsOption(arg, "--host")) {
      line.Host = true;
      // The port is optional: a number after --host is one.
      std::string_view port;
      // "--host" has 6 characters, so in "--host=7000" the port starts at 7. Without "=", the next
      // argument is taken only if it is all digits; "--host /ShowAdapter" leaves the parameter for
      // its own turn.
      if (arg.size() > 6) {
        port = arg.substr(7);
      } else if (i + 1 < args.size() && !args[i + 1].empty() &&
                 args[i + 1].find_first_not_of("0123456789") == std::string_view::npos) {
        port = args[++i];
      }
      // A bare --host skips the check and leaves Port as it was. "--host=" is checked despite its
      // empty port, and fails.
      if ((arg.size() > 6 || !port.empty()) && !Port(port, line.Port)) {
        return Failed("--host braucht einen Port von 1 bis 65535, nicht „" + std::string(port) +
                      "“");
      }
    } else if (IsOption(arg, "--join")) {
      // Kept as typed, with any port still attached; its form is not checked here.
      if (!TakeFile("--join", args, i, line.Join)) {
        return Failed("--join braucht den Rechner des Gastgebers");
      }
    } else if (IsOption(arg, "--watch")) {
      if (!TakeFile("--watch", args, i, line.Watch)) {
        return Failed("--watch braucht den Rechner des Gastgebers");
      }
    } else if (IsOption(arg, "--partner")) {
      // The hand is optional: a hand's name after --partner is one.
      std::string_view hand = "right";
      // Assumed true for both ways of naming a hand and taken back when the default applies. The
      // host check further down needs the difference between a chosen "right" and the default one.
      partner_named = true;
      // "--partner" has 9 characters, so the hand starts at 10. "--partner=" gives an empty hand,
      // which IsHand refuses instead of falling back to "right".
      if (arg.size() > 9) {
        hand = arg.substr(10);
      } else if (i + 1 < args.size() && IsHand(args[i + 1])) {
        hand = args[++i];
      } else {
        partner_named = false;
      }
      if (!IsHand(hand)) {
        return Failed("--partner nimmt left, right oder both, nicht „" + std::string(hand) + "“");
      }
      line.Partner = hand;
    } else if (arg.starts_with("-")) {
      return Failed("unbekannte Option „" + std::string(arg) + "“");
    } else {
      // Anything without a leading dash lands here unexamined and in its original order.
      line.ProgramArguments.emplace_back(arg);
    }
  }
  // An empty string can stand for "not given" because TakeFile refuses empty names.
  if (!line.RecordFile.empty() && !line.ReplayFile.empty()) {
    return Failed("--record und --replay gehen nicht zusammen");
  }
  if (line.Window && (!line.RecordFile.empty() || !line.ReplayFile.empty())) {
    return Failed("--window geht nicht mit --record oder --replay");
  }
  if (line.Host && !line.Join.empty()) return Failed("--host und --join gehen nicht zusammen");
  if (!line.Watch.empty()) {
    if (line.Host || !line.Join.empty()) {
      return Failed("--watch geht nicht mit --host oder --join");
    }
    if (!line.RecordFile.empty() || !line.ReplayFile.empty()) {
      return Failed("--watch geht nicht mit --record oder --replay");
    }
    if (!line.ProgramArguments.empty()) {
      return Failed("ein Zuschauer sieht das Spiel mit den Parametern des Gastgebers, nicht mit „" +
                    line.ProgramArguments.front() + "“");
    }
  }
  if ((line.Host || !line.Join.empty()) && !line.ReplayFile.empty()) {
    return Failed("--replay geht nicht mit --host oder --join");
  }
  if (!line.Join.empty() && !line.ProgramArguments.empty()) {
    return Failed("ein Gast spielt mit den Parametern des Gastgebers, nicht mit „" +
                  line.ProgramArguments.front() + "“");
  }
  if (!line.Partner.empty() && !line.ReplayFile.empty()) {
    return Failed(
        "--partner geht nicht mit --replay: die Aufzeichnung hat die Tasten des Partners");
  }
  if (!line.Partner.empty() && !line.Watch.empty()) {
    return Failed("--partner geht nicht mit --watch: den Partner stellt der Gastgeber");
  }
  if (!line.Partner.empty() && !line.Join.empty()) {
    return Failed("--partner geht nicht mit --join: den Partner stellt der Gastgeber");
  }
  // A host's partner plays left. Plain "--partner --host" therefore turns the default "right" into
  // "left", while "--partner right --host" is refused rather than silently changed.
  if (!line.Partner.empty() && line.Host) {
    if (partner_named && line.Partner != "left") {
      return Failed("mit --host spielt der Partner die Hand des Gastgebers, left");
    }
    line.Partner = "left";
  }
  if (line.DataHome && !line.ReplayFile.empty()) {
    return Failed("--data-home geht nicht mit --replay");
  }
  if (!line.ReplayFile.empty() && !line.ProgramArguments.empty()) {
    return Failed("eine Wiedergabe nimmt die Parameter der Aufzeichnung, nicht „" +
                  line.ProgramArguments.front() + "“");
  }
  return line;
}

std::string_view UsageText() { return kUsage; }

std::string_view UsageHint() { return "Mehr mit „kamrel --help“."; }

// The two literals are joined at compile time, so KAMREL_VERSION must be a string literal.
std::string VersionText() { return "KAMREL " KAMREL_VERSION; }

std::string_view ProgramVersion() { return KAMREL_VERSION; }

std::string_view BuildId() { return KAMREL_BUILD_ID; }

}  // namespace kamrel::game
