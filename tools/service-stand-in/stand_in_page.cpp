// The stand-in's page for people: the "Settings → PC tracker" box of the Playtally app, where
// the code shown by the desktop program is entered, and the sessions logged per device.

#include "stand_in.h"

#include <httplib.h>

namespace playtally::standin {
namespace {

// Replaces the five characters that have meaning in HTML text and quoted attributes, so names,
// titles and the note show as text. Every other byte, UTF-8 included, is copied as it is.
std::string escapeHtml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Inline CSS; the Content-Security-Policy set in sendPage allows inline styles, so this block
// applies.
constexpr std::string_view kStyle = R"(
body{font-family:system-ui,sans-serif;max-width:46rem;margin:2rem auto;padding:0 1rem;color:#1d1d28}
h1{font-size:1.4rem} h2{font-size:1.1rem;margin-top:2rem}
form{display:flex;gap:.5rem} input{font-size:1.2rem;padding:.4rem;letter-spacing:.15em;width:9rem}
button{font-size:1rem;padding:.4rem 1rem} .note{padding:.5rem .8rem;border-radius:.4rem;background:#eef}
table{border-collapse:collapse;width:100%} td,th{text-align:left;padding:.25rem .5rem;border-bottom:1px solid #ddd}
.muted{color:#777})";

// Rebuilt from model.devices() on every request. The note is shown only when it is not empty.
std::string renderPage(const ServiceModel& model, std::string_view note) {
    std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>Playtally service stand-in</title><style>";
    html += kStyle;
    html += "</style></head><body><h1>Playtally service stand-in</h1>"
            "<h2>Settings &rarr; PC tracker</h2>"
            "<p>Enter the code that Playtally Desktop shows.</p>"
            "<form method=\"post\" action=\"/pair\"><input name=\"code\" autocomplete=\"off\" "
            "placeholder=\"ABC-123\" autofocus><button>Connect PC</button></form>";
    if (!note.empty()) {
        html += "<p class=\"note\">" + escapeHtml(note) + "</p>";
    }
    html += "<h2>Devices</h2>";
    const auto devices = model.devices();
    if (devices.empty()) {
        html += "<p class=\"muted\">No PC is connected yet.</p>";
    }
    for (const DeviceView& device : devices) {
        html += "<h3>" + escapeHtml(device.name) +
                (device.revoked ? " <span class=\"muted\">(disconnected)</span>" : "") + "</h3>";
        html += "<p>Playing now: ";
        if (device.playing.empty()) {
            html += "<span class=\"muted\">nothing</span>";
        }
        for (std::size_t i = 0; i < device.playing.size(); ++i) {
            // Joins the titles with ", ", with no separator before the first one.
            html += (i > 0 ? ", " : "") + escapeHtml(device.playing[i]);
        }
        html += "</p>";
        if (device.sessions.empty()) {
            html += "<p class=\"muted\">No sessions logged.</p>";
            // A device with no sessions gets the note instead of an empty table.
            continue;
        }
        html += "<table><tr><th>Game</th><th>Store</th><th>Started</th><th>Ended</th></tr>";
        for (const LoggedSession& s : device.sessions) {
            html += "<tr><td>" + escapeHtml(s.title) + "</td><td>" + escapeHtml(s.store) + " " +
                    escapeHtml(s.storeGameId) + "</td><td>" + escapeHtml(s.startedAt) +
                    "</td><td>" + escapeHtml(s.endedAt) + "</td></tr>";
        }
        html += "</table>";
    }
    html += "<p><a href=\"/\">Refresh</a></p></body></html>";
    return html;
}

void sendPage(httplib::Response& res, const ServiceModel& model, std::string_view note) {
    // default-src 'none' keeps the page from loading anything else, 'unsafe-inline' covers the
    // style block only, and form-action 'self' lets the code form post to /pair here.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
    res.set_content(renderPage(model, note), "text/html; charset=utf-8");
}

} // namespace

void StandIn::addPage() {
    httplib::Server& s = *server_;
    s.Get("/",
          [this](const httplib::Request&, httplib::Response& res) { sendPage(res, model_, ""); });
    s.Post("/pair", [this](const httplib::Request& req, httplib::Response& res) {
        // The form posts the code URL-encoded, and httplib parses it into a param; a missing field
        // gives an empty code.
        const std::string code = req.get_param_value("code");
        const auto token = model_.approvePairing(code);
        // The note depends on whether approvePairing returned a token, and the page is rendered
        // again with the model's new state.
        sendPage(res, model_,
                 token ? "Connected. The PC picks this up within a few seconds."
                       : "That code isn't valid. Check it and try again.");
    });

    // Anything else is recorded too, so a call to a wrong address shows in the record.
    const auto unknown = [this](const httplib::Request& req, httplib::Response& res) {
        // Headers are copied straight from the request's map range, the same shape recordOf
        // produces.
        record(RecordedRequest{
            req.method, req.target, {req.headers.begin(), req.headers.end()}, req.body});
        res.status = 404;
        // The 404 body uses an error object with code and message fields.
        res.set_content(R"({"error":{"code":"NOT_FOUND","message":"no such endpoint"}})",
                        "application/json");
    };
    // These patterns only get requests that no earlier route claimed, because handlers are tried
    // in registration order. Only GET, POST, PUT and DELETE are caught and recorded.
    s.Get(".*", unknown);
    s.Post(".*", unknown);
    s.Put(".*", unknown);
    s.Delete(".*", unknown);
}

} // namespace playtally::standin
