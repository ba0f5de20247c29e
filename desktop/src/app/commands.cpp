#include "app/commands.h"

#include "api/game_search.h"
#include "api/service_client.h"
#include "app/disconnect.h"
#include "app/status.h"
#include "system/program_list.h"
#include "text/compact_json.h"
#include "text/unicode.h"
#include "ui/assets.h"

#include <algorithm>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace playtally {
namespace {

using Json = nlohmann::json;

// A Bind's title is cut to this many characters, so one odd name can't bloat the state file.
constexpr std::size_t kTitleMaxChars = 200;

CommandReply ok(std::string json = "null") {
    return {true, std::move(json)};
}
CommandReply refused(std::string_view text) {
    return {false, std::string(text)};
}

// The command's arguments, checked by name and JSON type.
class Args {
public:
    explicit Args(const Json& object) : object_(object) {}

    const std::string* string(const char* name) {
        const auto* value = find(name, &Json::is_string, "a string");
        return value ? value->get_ptr<const std::string*>() : nullptr;
    }
    std::optional<bool> boolean(const char* name) {
        const auto* value = find(name, &Json::is_boolean, "true or false");
        return value ? std::optional(value->get<bool>()) : std::nullopt;
    }
    std::optional<std::uint64_t> unsignedInteger(const char* name) {
        const auto* value = find(name, &Json::is_number_unsigned, "a whole number of at least 0");
        return value ? std::optional(value->get<std::uint64_t>()) : std::nullopt;
    }
    // A string, or null for none; the argument itself is still required.
    std::optional<std::optional<std::string>> optionalString(const char* name) {
        const auto* value = find(name, &isStringOrNull, "a string or null");
        if (!value)
            return std::nullopt;
        return value->is_null() ? std::optional<std::string>() : value->get<std::string>();
    }

    // Nothing when every argument asked for so far was there with its type; otherwise the first
    // problem found, as the text the page shows.
    std::expected<void, std::string> checked() const {
        if (problem_)
            return std::unexpected(*problem_);
        return {};
    }

private:
    static bool isStringOrNull(const Json& value) { return value.is_string() || value.is_null(); }

    // The argument, when it is there with the expected type; otherwise notes the first problem.
    template <class Check> const Json* find(const char* name, Check hasType, const char* expected) {
        const auto it = object_.find(name);
        const bool present = it != object_.end();
        if (present && std::invoke(hasType, *it))
            return &*it;
        if (!problem_)
            problem_ = present ? std::string("Argument \"") + name + "\" must be " + expected + "."
                               : std::string("Missing argument \"") + name + "\".";
        return nullptr;
    }

    const Json& object_;
    std::optional<std::string> problem_;
};

// A change of the bindings takes effect at once: saved, published, the tracker woken so that it
// matches with the new bindings, and the window and tray told. A save that fails leaves the
// change marked unsaved, so the next tick writes it.
template <class Edit> void changeBinds(Shared& shared, Edit edit) {
    {
        const auto tracker = shared.tracker.lock();
        edit(tracker->core.state);
        tracker->unsaved = true;
        saveTrackerState(shared, tracker);
        publishState(shared, tracker);
    }
    wakeTracker(shared);
    publishStatus(shared);
}

CommandReply bindProgramCommand(Shared& shared, Args& args) {
    const auto* pathArg = args.string("path");
    const auto igdbId = args.unsignedInteger("igdbId");
    const auto* titleArg = args.string("title");
    const auto coverArg = args.optionalString("coverUrl");
    if (const auto checked = args.checked(); !checked)
        return refused(checked.error());

    Bind bind;
    bind.path = std::string(trimWhiteSpace(*pathArg));
    bind.gameId = *igdbId;
    bind.title = firstChars(trimWhiteSpace(*titleArg), kTitleMaxChars);
    if (bind.gameId == 0 || bind.title.empty() || !shared.services.isBindablePath(bind.path))
        return refused(kPickProgramAndGame);

    // Only covers from the image host the page may load from are kept.
    const std::string coverPrefix = std::string(ui::imageOrigin()) + "/";
    if (*coverArg && (*coverArg)->starts_with(coverPrefix))
        bind.coverUrl = **coverArg;

    changeBinds(shared, [&bind](State& state) { putBind(state, std::move(bind)); });
    return ok();
}

CommandReply unbindProgramCommand(Shared& shared, Args& args) {
    const auto* path = args.string("path");
    if (const auto checked = args.checked(); !checked)
        return refused(checked.error());
    changeBinds(shared, [path](State& state) { removeBind(state, *path); });
    return ok();
}

CommandReply setStartAtLoginCommand(Shared& shared, Args& args) {
    const auto enabled = args.boolean("enabled");
    if (const auto checked = args.checked(); !checked)
        return refused(checked.error());
    shared.startAtLoginFlag = shared.services.setStartAtLogin(*enabled);
    publishStatus(shared);
    return ok();
}

// Takes effect at the tick it wakes: the sources open or close there, and the status then says
// whether they can tell time away.
CommandReply setDontCountAwayCommand(Shared& shared, Args& args) {
    const auto enabled = args.boolean("enabled");
    if (const auto checked = args.checked(); !checked)
        return refused(checked.error());
    shared.timeAway.choose(*enabled);
    wakeTracker(shared);
    publishStatus(shared);
    return ok();
}

CommandReply listProgramsCommand(Shared& shared, Args& /*args*/) {
    auto list = nlohmann::ordered_json::array();
    const auto processes = shared.services.makeProcessSource();
    for (const auto& choice : listPrograms(shared.catalog, *processes))
        list.push_back({{"path", choice.path}, {"name", choice.name}});
    return ok(compactJson(list));
}

CommandReply getStatusCommand(Shared& shared, Args& /*args*/) {
    return ok(toJson(buildStatus(shared)));
}

CommandReply newCodeCommand(Shared& shared, Args& /*args*/) {
    beginPairing(shared.pairingContext);
    return ok();
}

CommandReply disconnectCommand(Shared& shared, Args& /*args*/) {
    disconnectDevice(shared);
    publishStatus(shared);
    return ok();
}

void searchGamesCommand(Shared& shared, Json& args, ReplyFn&& reply) {
    Args checked(args);
    const auto* query = checked.string("query");
    if (const auto problem = checked.checked(); !problem)
        return reply(refused(problem.error()));
    // The page keeps only the answer to its latest search, so a newer one takes the place of
    // one still waiting and ends the call of one on its way: one call at a time, the newest's.
    const std::uint64_t turn = shared.searchTurns.take();
    shared.searches->post({
        .run =
            [&shared, query = *query, reply, turn] {
                if (!shared.searchTurns.begin(turn))
                    return reply(refused(kSearchReplaced));
                auto hits = searchGamesForWindow(searchClient(shared), query);
                if (!hits)
                    return reply(refused(shared.searchTurns.isNewest(turn) ? hits.error()
                                                                           : kSearchReplaced));
                reply(ok(compactJson(gameHitsToJson(*hits))));
            },
        .drop = [reply] { reply(refused(kSearchReplaced)); },
        .fail = [reply] { reply(refused(kCommandFailed)); },
    });
}

// A command that answers before it returns, on the event-loop thread.
template <CommandReply (*answer)(Shared&, Args&)>
void answerAtOnce(Shared& shared, Json& args, ReplyFn&& reply) {
    Args checked(args);
    reply(answer(shared, checked));
}

// A command that takes the tracker lock, which a tick holds through its work in memory and a save
// (and the closing tick through its calls): it runs on the command thread, after the commands and
// tray items given before it, and answers from there, so that the window and the tray go on
// answering meanwhile.
template <CommandReply (*answer)(Shared&, Args&)>
void answerOffLoop(Shared& shared, Json& args, ReplyFn&& reply) {
    shared.commands->post({
        .run =
            [&shared, args = std::move(args), reply] {
                Args checked(args);
                reply(answer(shared, checked));
            },
        .drop = [reply] { reply(refused(kClosing)); },
        .fail = [reply] { reply(refused(kCommandFailed)); },
    });
}

struct Command {
    std::string_view name;
    void (*run)(Shared& shared, Json& args, ReplyFn&& reply);
};

// Every command the page may call, by the name it calls it by.
constexpr Command kCommands[] = {
    {"get_status", answerAtOnce<getStatusCommand>},
    {"new_code", answerAtOnce<newCodeCommand>},
    {"disconnect", answerOffLoop<disconnectCommand>},
    {"list_programs", answerAtOnce<listProgramsCommand>},
    {"search_games", searchGamesCommand},
    {"bind_program", answerOffLoop<bindProgramCommand>},
    {"unbind_program", answerOffLoop<unbindProgramCommand>},
    {"set_start_at_login", answerAtOnce<setStartAtLoginCommand>},
    {"set_dont_count_away", answerAtOnce<setDontCountAwayCommand>},
};

} // namespace

void handleCommand(Shared& shared, std::string_view name, std::string_view argsJson,
                   ReplyFn reply) {
    Json parsed = Json::parse(argsJson, nullptr, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_null()))
        return reply(refused("The arguments must be a JSON object."));
    if (parsed.is_null())
        parsed = Json::object();

    const auto* command = std::ranges::find(kCommands, name, &Command::name);
    if (command == std::end(kCommands))
        return reply(refused("Unknown command \"" + std::string(name) + "\"."));
    command->run(shared, parsed, std::move(reply));
}

std::vector<std::string_view> commandNames() {
    std::vector<std::string_view> names;
    for (const auto& command : kCommands)
        names.push_back(command.name);
    return names;
}

} // namespace playtally
