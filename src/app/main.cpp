// puzzler: one executable for every role of the game, plus the operators' commands.

#include "app/BackendCommand.h"
#include "app/ChainCommand.h"
#include "app/Evaluation.h"
#include "app/InputCommand.h"
#include "app/Roles.h"
#include "app/Trainer.h"
#include "app/XrStart.h"

#include "backend/SecurityManager.h"
#include "core/PlayerSettings.h"
#include "core/SetupSettings.h"
#include "core/SetupUI.h"
#include "player/PlayerTemplates.h"
#include "ui/GameWindow.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <window/Window.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stopRequested{false};

// A signal may arrive in the middle of almost any operation, so the handler does nothing but set
// the flag. The actual shutdown happens on the main loop, where StopSignalWatcher reads it.
extern "C" void OnStopSignal(int) {
    g_stopRequested = true;
}

// Ends the main loop when the process is asked to stop.
class StopSignalWatcher final : public engine::WorldService {
  public:
    explicit StopSignalWatcher(engine::World& w) : world_(w) {}
    // Polled by the World as one of its services, so a stop request takes effect at the next
    // EarlyUpdate. The 0 is the exit status promised for an interrupt.
    void EarlyUpdate() override {
        if (g_stopRequested)
            world_.Quit(0);
    }

  private:
    engine::World& world_;
};

// These have a single dash and several letters, which CLI11 would take for the short option -p, -m
// or -a followed by more text. They therefore have to be removed before the parser sees the
// arguments.
const std::set<std::string> kGameFlags = {"-port", "-players", "-mode", "-access"};

// The game flags and their values are the roles' own (read by the start-up component); the rest is ours.
std::vector<std::string> WithoutGameFlags(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (kGameFlags.count(args[i])) {
            // Skips the value along with its flag, whatever the value looks like: "--role Server
            // -port 7777" becomes "--role Server". A flag that ends the list has no value, and the
            // extra step then just ends the loop.
            ++i;
            continue;
        }
        rest.push_back(args[i]);
    }
    return rest;
}

int Protect(const std::string& operation, SecurityManager& security) {
    // Stream buffer iterators keep whitespace and line ends, so the operation works on the exact
    // bytes given, a trailing newline included.
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // Encryption maps every character outside ASCII to "?": a key or file passed through it would not
    // come back the same, so such input is refused rather than changed.
    if (operation == "encrypt") {
        // The cast matters where char is signed: the byte 0xC3 would otherwise compare as -61 and
        // pass as ASCII.
        auto it = std::find_if(input.begin(), input.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (it != input.end()) {
            // The position is counted from 1, so a non-ASCII byte directly after one letter is
            // reported as byte 2.
            std::fprintf(
                stderr,
                "puzzler protect encrypt: the input is not ASCII (byte %zu): it would not decrypt to the "
                "same text\n",
                static_cast<std::size_t>(it - input.begin()) + 1);
            return 1;
        }
    }
    try {
        std::string out;
        if (operation == "encrypt") {
            out = security.AESEncryption(input);
        } else if (operation == "decrypt") {
            out = security.AESDecryption(input);
        } else if (operation == "compress") {
            out = security.Compress(input);
        } else {
            // What remains here is "decompress", since the parser accepts no operation besides the
            // four. An operation added to that list needs its own branch above, or it would end up
            // here.
            out = security.Decompress(input);
        }
        // Written by length because the result may hold zero bytes, and without an added newline,
        // so that the output can be piped into the opposite operation unchanged.
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "puzzler protect %s: %s\n", operation.c_str(), e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);

    CLI::App cli{
        "puzzler: the networked 3D jigsaw puzzle game and its servers.\n"
        "Without a command it runs one role of the game, chosen by the settings (sceneToLoad) or --role:\n"
        "  Host     local host for solo play (with --bot: plays a solo match of -mode, default NORMAL)\n"
        "  Server   dedicated game server\n"
        "  Client   plain client of the lobby (or of a game server at lobbyPort)\n"
        "  Menu     the player's application\n"
        "  Trainee  local host where agents train\n"
        "  Lobby    lobby server\n"
        "  Shop     shop server\n"
        "The server roles also read:\n"
        "  -port N       UDP port (Server; 0 or none: a free port, named in the ready line)\n"
        "  -players N    seats per match, 1 to 5 (Server; default: the mode's own)\n"
        "  -mode MODE    game mode by name or number (Server; Host with --bot)\n"
        "  -access KEY   the role's access key, or -access env:NAME to read it from the environment\n"
        "                variable NAME so that it does not show in process lists",
        "puzzler"};
    cli.footer(
        "Exit status: 0 after an interrupt or a bot's result, 1 when a server role's access is refused,\n"
        "2 for a start-up error, 3 when a bot's connection cannot be made or is lost before a result.\n"
        "puzzler help is puzzler --help; each command has its own --help.");
    // The options below are bound by reference to these variables and filled during cli.parse, so
    // they must be declared before the binding and live until the parse is done. A variable whose
    // option is not given keeps the value it has here.
    LaunchOptions options;
    std::vector<std::string> settingsFiles, sets;
    std::string dataDir, role, logLevel;
    bool headless = false;
    cli.add_option("--settings", settingsFiles, "settings file applied over data/settings/default.json")
        ->check(CLI::ExistingFile);
    cli.add_option("--set", sets, "override one setting: NAME=VALUE");
    cli.add_option("--data-dir", dataDir, "persistent data folder (default $XDG_DATA_HOME/puzzler)");
    cli.add_option("--role", role, "the role to run, overriding sceneToLoad");
    cli.add_flag("--headless", headless, "run without a window");
    cli.add_flag("--bot", options.bot,
                 "Client and Host roles: the local player plays by itself, logs its result and leaves");
    cli.add_option("--bot-reaction", options.botReaction,
                   "with --bot: seconds before the bot drags a piece it was handed (default 0.4)");
    cli.add_option("--log-level", logLevel, "trace, debug, info, warn, error (the default), critical or off");
    std::string xrChoice;
    // The option itself is kept because a bare --xr leaves xrChoice empty, exactly as leaving it
    // out does. Its count is what later tells the two apart.
    CLI::Option* xrOption =
        cli.add_option(
               "--xr", xrChoice,
               "roles with a window: play with a headset, sim (the mouse moves the preferred hand, its "
               "left button is the trigger) or openxr (the default)")
            ->expected(0, 1);

    std::string protectOp;
    auto* protect = cli.add_subcommand(
        "protect", "read standard input, write it protected or unprotected with the configured key and IV");
    protect->add_option("operation", protectOp, "encrypt, decrypt, compress or decompress")
        ->required()
        ->check(CLI::IsMember({"encrypt", "decrypt", "compress", "decompress"}));
    protect->footer(
        "encrypt takes ASCII text only (other characters would come back as \"?\").\n"
        "Exit status: 0 done, 1 input refused (not ASCII, not Base64, wrong key), 2 bad arguments.");
    auto* settingsCmd = cli.add_subcommand("settings", "print every setting by group (secrets hidden)");
    settingsCmd->footer("Exit status: 0 printed, 2 settings that cannot be applied.");
    bool settingsJson = false;
    settingsCmd->add_flag("--json", settingsJson, "print them as a settings file instead");
    std::vector<std::string> chainArgs;
    auto* chainCmd = cli.add_subcommand(
        "chain",
        "contract operations with the configured node, contracts and game account:\n"
        "  glyx-balance ADDRESS, tessra-balance ADDRESS, ether-balance, glyx-price, mint AMOUNT,\n"
        "  withdraw ADDRESS AMOUNT, recover MESSAGE SIGNATURE");
    chainCmd->add_option("arguments", chainArgs, "the operation and its arguments");
    chainCmd->footer(
        "An answer goes to standard output; a query that cannot be answered prints one line on standard\n"
        "error and nothing on standard output.\n"
        "Exit status: 0 answered (mint, withdraw: mined), 1 no answer, refused, failed or dropped,\n"
        "2 bad arguments or key file.");
    // Words the parser does not recognise, such as ones that look like options, are collected
    // instead of refused. They are appended to chainArgs before the command runs, which leaves
    // judging them to RunChainCommand.
    chainCmd->allow_extras();
    std::vector<std::string> inputArgs;
    auto* inputCmd = cli.add_subcommand(
        "input",
        "the player's input bindings in the data folder:\n"
        "  bindings (a JSON line each), bind N|ID PATH, unbind N|ID, reset, asset (the embedded actions),\n"
        "  monitor [--xr sim|openxr] [--seconds S] (a window; a JSON line per callback of the actions)");
    inputCmd->footer(
        "N is the binding's number in the actions asset, ID its id; PATH is like <Keyboard>/e.\n"
        "Exit status: 0 done, 1 the bindings file could not be written, 2 bad usage or a refused binding.");
    // The operation and its arguments stay as given, options of the monitor included.
    inputCmd->prefix_command();
    std::vector<std::string> backendArgs;
    auto* backendCmd = cli.add_subcommand(
        "backend",
        "back-end requests with the configured oradelUrl and key (and key file keyPath + \"oradel\"):\n"
        "  request ACTION [NAME=VALUE]...  posts one \"block\" request and prints the answer's record");
    backendCmd->add_option("arguments", backendArgs, "request, the action and the record's members");
    backendCmd->footer(
        "Example: puzzler --set oradelUrl=http://127.0.0.1:8080/ backend request balance address=0x...\n"
        "Exit status: 0 answered, 1 no usable answer (refused, unreachable), 2 bad arguments or key file.");
    backendCmd->allow_extras();
    EvaluationOptions evaluation;
    // evaluate and train both bind --mode to trainingModeName. They can share it because at most
    // one command is accepted per run.
    std::string evaluateModel, trainingModeName;
    bool evaluateHeuristic = false;
    auto* evaluateCmd = cli.add_subcommand(
        "evaluate", "play placements on fresh training Worlds with a model (mean actions) or the heuristic");
    evaluateCmd->add_option("--model", evaluateModel, "the policy archive")->check(CLI::ExistingFile);
    evaluateCmd->add_flag("--heuristic", evaluateHeuristic, "play the heuristic instead of a model");
    evaluateCmd->add_option("--seed", evaluation.seed, "seed of the first World");
    evaluateCmd->add_option("--pieces", evaluation.pieces, "placements to play")
        ->check(CLI::Range(1, 100000));
    evaluateCmd->add_option("--mode", trainingModeName, "PUZZLEPIECE (the default) or PUZZLE")
        ->check(CLI::IsMember({"PUZZLE", "PUZZLEPIECE"}));
    evaluateCmd->footer(
        "Prints: success R spl Q (fractions).\nExit status: 0 printed, 1 model refused, 2 bad arguments.");
    TrainOptions training;
    std::string trainOut, trainTarget;
    auto* trainCmd =
        cli.add_subcommand("train", "train the agents' policy with PPO on training Worlds in lockstep");
    trainCmd->add_option("--seed", training.seed, "seed of the networks and the Worlds");
    trainCmd->add_option("--steps", training.steps, "decisions to train for, summed over agents")
        ->check(CLI::Range(1LL, 1000000000LL));
    trainCmd->add_option("--worlds", training.worlds, "Worlds stepped together")->check(CLI::Range(1, 4096));
    trainCmd->add_option("--mode", trainingModeName, "PUZZLEPIECE (the default) or PUZZLE")
        ->check(CLI::IsMember({"PUZZLE", "PUZZLEPIECE"}));
    trainCmd->add_option("--target", trainTarget,
                         "the piece of PUZZLEPIECE training (default: one per World, drawn from its seed)");
    trainCmd->add_option("--gamma", training.gamma, "discount")->check(CLI::Range(0.0, 1.0));
    trainCmd
        ->add_option("--shaping-gamma", training.shapingGamma,
                     "discount of the shaping (default 1: the progress of each step)")
        ->check(CLI::Range(0.0, 1.0));
    trainCmd->add_option("--learning-rate", training.learningRate, "Adam's step size")
        ->check(CLI::Range(1e-6, 1.0));
    trainCmd->add_option("--rollout", training.rolloutSteps, "transitions per update")
        ->check(CLI::Range(64, 1 << 20));
    trainCmd->add_option("--lambda", training.lambda, "GAE's lambda")->check(CLI::Range(0.0, 1.0));
    trainCmd->add_option("--reward-scale", training.rewardScale, "factor of the shaped reward")
        ->check(CLI::Range(1e-6, 100.0));
    trainCmd
        ->add_option(
            "--potential", training.potential,
            "the shaping's potential: axes (each axis on its own, the default) or planar (straight line)")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, TrainOptions::Potential>{{"planar", TrainOptions::Potential::Planar},
                                                           {"axes", TrainOptions::Potential::Axes}},
            CLI::ignore_case));
    trainCmd->add_option("--epochs", training.ppo.epochs, "passes over each rollout")
        ->check(CLI::Range(1, 100));
    trainCmd->add_option("--minibatch", training.ppo.minibatch, "transitions per gradient step")
        ->check(CLI::Range(8, 1 << 20));
    trainCmd->add_option("--initial-log-std", training.ppo.initialLogStd, "the policy's first log std")
        ->check(CLI::Range(-5.0, 2.0));
    trainCmd->add_option("--entropy", training.ppo.entropyCoefficient, "weight of the entropy bonus")
        ->check(CLI::Range(0.0, 1.0));
    trainCmd->add_option("--hidden", training.ppo.hiddenUnits, "units of each hidden layer")
        ->check(CLI::Range(4, 1024));
    // The delimiter splits one word such as 0.05,0.05,1000,1000 into four values, and any other
    // number of values is a parse error.
    trainCmd
        ->add_option("--observation-scale", training.ppo.observationScale,
                     "a fixed divisor per observation value (default 0.05,0.05,1000,1000)")
        ->delimiter(',')
        ->expected(4);
    bool runningNormalizer = false;
    trainCmd->add_flag("--running-normalizer", runningNormalizer,
                       "normalise observations by their running mean and spread instead");
    trainCmd->add_option("--threads", training.threads, "tensor threads (1 gives the same weights each run)")
        ->check(CLI::Range(1, 256));
    trainCmd
        ->add_option("--out", trainOut, "the model archive to write (with .json, .csv and .png beside it)")
        ->required();
    trainCmd->footer("Exit status: 0 trained and written, 1 refused or not written, 2 bad arguments.");
    // Zero commands is a valid call: it means running a role.
    cli.require_subcommand(0, 1);

    // Only the parser gets the shortened list. The full args still go to the World's command line
    // and to GameFlags::Parse, which need the game flags.
    std::vector<std::string> ours = WithoutGameFlags(args);
    // "puzzler help [COMMAND]" is "puzzler [COMMAND] --help".
    if (!ours.empty() && ours.front() == "help") {
        // "help train" becomes "train --help", and "help" alone becomes "--help". The word counts
        // only in first place, so it can still be an argument of a command.
        ours.erase(ours.begin());
        ours.push_back("--help");
    }
    // CLI11's parse of a vector takes the arguments from the back, so they must be passed in
    // reverse: "train --seed 3" goes in as "3", "--seed", "train".
    std::vector<std::string> reversed(ours.rbegin(), ours.rend());
    try {
        cli.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a request for help as an exception too, with exit code 0, and cli.exit
        // prints the text. Real errors get the program's own start-up status in place of CLI11's
        // various codes.
        if (e.get_exit_code() == 0)
            return cli.exit(e);
        std::fprintf(stderr, "puzzler: %s\n", e.what());
        return kExitStartupError;
    }
    for (auto& f : settingsFiles)
        options.settingsFiles.emplace_back(f);
    for (size_t i = 0; i < sets.size(); ++i) {
        const std::string& s = sets[i];
        // The first equals sign splits, so a value may contain more of them: "a=b=c" sets a to
        // "b=c". "a=" gives an empty value, while "=c" is refused for lack of a name.
        auto eq = s.find('=');
        if (eq == std::string::npos || eq == 0) {
            // The text is not echoed: it may hold a secret.
            std::fprintf(stderr, "puzzler: --set needs NAME=VALUE; --set number %zu is not of that form\n",
                         i + 1);
            return kExitStartupError;
        }
        options.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
    if (!role.empty())
        options.role = role;
    if (!logLevel.empty())
        options.logLevel = logLevel;

    // Both commands return before main creates its World and calls BuildProcess, so the log level
    // is applied here for the whole process. A level that does not parse leaves the current one in
    // place.
    if (*evaluateCmd || *trainCmd) {
        engine::log::Level level;
        if (options.logLevel && engine::log::ParseLevel(*options.logLevel, level))
            engine::log::SetLevel(level);
    }
    if (*trainCmd) {
        training.out = trainOut;
        // An empty scale is how the running normaliser is asked for, so the flag wins over
        // --observation-scale when both are given.
        if (runningNormalizer)
            training.ppo.observationScale.clear();
        // Dereferenced without a test, relying on the parser having let through only PUZZLE and
        // PUZZLEPIECE. A name added to that check must also be one ParseTrainingMode knows.
        if (!trainingModeName.empty())
            training.setup.mode = *Korvel::ParseTrainingMode(trainingModeName);
        if (!trainTarget.empty())
            training.setup.target = trainTarget;
        training.setup.sets = options.sets;
        training.setup.logLevel = options.logLevel;
        const TrainResult r = Train(training);
        if (!r.error.empty()) {
            std::fprintf(stderr, "puzzler train: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("trained %lld steps, %lld episodes: success %.4f spl %.4f\n", r.steps, r.episodes,
                    r.success, r.spl);
        return 0;
    }
    if (*evaluateCmd) {
        // The two sides are equal when both or neither were given: with --heuristic and a model
        // both are true, with nothing both are false. Exactly one of them passes.
        if (evaluateHeuristic == !evaluateModel.empty()) {
            std::fprintf(stderr, "puzzler evaluate: give --model FILE or --heuristic\n");
            return kExitStartupError;
        }
        if (!evaluateModel.empty())
            evaluation.model = evaluateModel;
        if (!trainingModeName.empty())
            evaluation.setup.mode = *Korvel::ParseTrainingMode(trainingModeName);
        evaluation.setup.sets = options.sets;
        evaluation.setup.logLevel = options.logLevel;
        const EvaluationResult r = Evaluate(evaluation);
        if (!r.error.empty()) {
            std::fprintf(stderr, "puzzler evaluate: %s\n", r.error.c_str());
            return 1;
        }
        // Goes to standard error so that standard output holds just the result line, which a
        // script can read.
        if (r.skipped > 0)
            std::fprintf(stderr,
                         "puzzler evaluate: %d Worlds handed their agent no piece and were replaced\n",
                         r.skipped);
        std::printf("success %.4f spl %.4f\n", r.success, r.spl);
        return 0;
    }

    engine::WorldOptions worldOptions;
    worldOptions.name = "";
    worldOptions.commandLine = args;
    if (!dataDir.empty())
        worldOptions.dataDir = dataDir;
    engine::World world(std::move(worldOptions));
    engine::World::Scope scope(world);
    // Handled before BuildProcess because the bindings need no role: the World with its data
    // folder is enough, and settings that would stop a role do not get in the way. The prefix
    // command leaves everything after "input" in remaining().
    if (*inputCmd) {
        for (auto& extra : inputCmd->remaining())
            inputArgs.push_back(extra);
        return RunInputCommand(world, inputArgs);
    }

    // Optional so that it can be built inside the try block and still be used after it, by the
    // commands below and the window and headset set-up.
    std::optional<StartupObject> startup;
    try {
        GameFlags::Parse(args);  // a bad flag stops every role before anything starts
        startup.emplace(BuildProcess(world, options));
    } catch (const StartupError& e) {
        std::fprintf(stderr, "puzzler: %s\n", e.what());
        return kExitStartupError;
    }

    // This command and the three after it need the settings and keys that BuildProcess has
    // applied, so they cannot move above it. Each returns before a window opens or the main loop
    // starts.
    if (*protect)
        return Protect(protectOp, startup->security);
    if (*chainCmd) {
        for (auto& extra : chainCmd->remaining())
            chainArgs.push_back(extra);
        return RunChainCommand(world, startup->setup, chainArgs);
    }
    if (*backendCmd) {
        for (auto& extra : backendCmd->remaining())
            backendArgs.push_back(extra);
        return RunBackendCommand(world, startup->setup, backendArgs);
    }
    if (*settingsCmd) {
        SettingsTarget target{startup->setup, startup->security};
        std::string text =
            settingsJson ? SetupSettings::ToJson(target, true) + "\n" : SetupSettings::Describe(target);
        std::fputs(text.c_str(), stdout);
        return 0;
    }

    // With --headless or a role that has no window this is skipped, and the headset set-up below
    // then finds no window and is skipped as well.
    if (!headless && HasWindow(startup->setup.sceneToLoad)) {
        try {
            OpenGameWindow(world);
            OpenGameAudio(world);
        } catch (const window::WindowError& e) {
            std::fprintf(stderr, "puzzler: %s\n", e.what());
            return kExitStartupError;
        }
    }

    // A headset, when asked for by --xr or the settings: without one the player plays as a desktop.
    SetupUI& setup = startup->setup;
    const bool xrAsked =
        xrOption->count() > 0 || setup.inputDeviceType == Korvel::GameManager::InputDeviceType::XR;
    // Evaluated even when no headset was asked for: no --xr, or a bare one, gives OpenXr and
    // passes. A wrong word is therefore refused in every role, including those without a window.
    const std::optional<XrChoice> choice = xrChoice.empty() ? XrChoice::OpenXr : ParseXrChoice(xrChoice);
    if (!choice) {
        std::fprintf(stderr, "puzzler: --xr takes sim or openxr, not \"%s\"\n", xrChoice.c_str());
        return kExitStartupError;
    }
    if (xrAsked && window::Window::Of(world)) {
        // The preference is read before the start because the simulated runtime ties the mouse to
        // one hand at that moment.
        const bool left = Korvel::PlayerSettings::PreferredFromPrefs(world.prefs(), true) ==
                          Korvel::PreferredController::LEFT;
        const bool on = StartXr(
            world, *choice, "puzzler", left, [&world] { return ui::ViewCamera(world); }, kAvatarViewDistance);
        // Records what was actually started. If the settings ask for XR but OpenXR has no runtime,
        // the type is set back to Desktop, so later readers do not expect a headset.
        setup.inputDeviceType =
            on ? Korvel::GameManager::InputDeviceType::XR : Korvel::GameManager::InputDeviceType::Desktop;
    }

    // The watcher is in place before the handlers, so a signal that arrives before the loop starts
    // stays in the flag until the first EarlyUpdate. Until the handlers are installed, a signal
    // has its default effect and ends the process at once.
    world.AddService(std::make_unique<StopSignalWatcher>(world));
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // The value passed to Quit is meant to come back here as the exit status, so a service ends
    // the process through the World rather than by calling exit, and the objects above are still
    // destroyed in order.
    return world.Run();
}
