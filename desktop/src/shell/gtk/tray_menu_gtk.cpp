#include "shell/gtk/tray_menu_gtk.h"

#include <memory>

namespace playtally::gtk {
namespace {

using ClickFn = std::function<void(const std::string&)>;

// What a clickable item needs when it is clicked; freed with the item's signal handler.
struct ItemClick {
    std::shared_ptr<const ClickFn> onClick;
    std::string id;
    std::optional<bool> modelChecked; // check items only
};

void deleteItemClick(gpointer data, GClosure*) {
    delete static_cast<ItemClick*>(data);
}

void onItemActivated(GtkMenuItem* item, gpointer data) {
    const auto& click = *static_cast<ItemClick*>(data);
    if (click.modelChecked && GTK_IS_CHECK_MENU_ITEM(item)) {
        // GTK has already flipped the mark; put the model's state back. Setting it re-emits
        // "activate", so this handler is blocked meanwhile.
        auto* check = GTK_CHECK_MENU_ITEM(item);
        if (gtk_check_menu_item_get_active(check) != *click.modelChecked) {
            g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(&onItemActivated),
                                            data);
            gtk_check_menu_item_set_active(check, *click.modelChecked);
            g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(&onItemActivated),
                                              data);
        }
    }
    (*click.onClick)(click.id);
}

void connectClick(GtkWidget* item, const std::shared_ptr<const ClickFn>& onClick,
                  const MenuItem& model, std::optional<bool> checked) {
    g_signal_connect_data(item, "activate", G_CALLBACK(onItemActivated),
                          new ItemClick{onClick, model.id, checked}, &deleteItemClick,
                          GConnectFlags{});
}

GtkWidget* makeItem(const MenuItem& model, const std::shared_ptr<const ClickFn>& onClick);

void appendItems(GtkMenuShell* shell, const MenuModel& items,
                 const std::shared_ptr<const ClickFn>& onClick) {
    for (const auto& model : items) {
        GtkWidget* item = makeItem(model, onClick);
        gtk_widget_show(item);
        gtk_menu_shell_append(shell, item);
    }
}

GtkWidget* makeItem(const MenuItem& model, const std::shared_ptr<const ClickFn>& onClick) {
    switch (model.kind) {
    case MenuItem::Kind::separator:
        return gtk_separator_menu_item_new();
    case MenuItem::Kind::info: {
        // Labels are plain: an underscore in a game's title is shown, not taken as a mnemonic.
        GtkWidget* item = gtk_menu_item_new_with_label(model.text.c_str());
        gtk_widget_set_sensitive(item, FALSE);
        return item;
    }
    case MenuItem::Kind::command: {
        GtkWidget* item = gtk_menu_item_new_with_label(model.text.c_str());
        connectClick(item, onClick, model, std::nullopt);
        return item;
    }
    case MenuItem::Kind::check: {
        GtkWidget* item = gtk_check_menu_item_new_with_label(model.text.c_str());
        // Set before the handler is connected: drawing the state is not a click.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), model.checked);
        connectClick(item, onClick, model, model.checked);
        return item;
    }
    case MenuItem::Kind::submenu: {
        GtkWidget* item = gtk_menu_item_new_with_label(model.text.c_str());
        GtkWidget* submenu = gtk_menu_new();
        appendItems(GTK_MENU_SHELL(submenu), model.children, onClick);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        return item;
    }
    }
    return gtk_separator_menu_item_new();
}

std::expected<void, std::string> checkItems(const MenuModel& items) {
    for (const auto& item : items) {
        const bool clickable =
            item.kind == MenuItem::Kind::command || item.kind == MenuItem::Kind::check;
        if (clickable && item.id.empty()) {
            return std::unexpected("the item \"" + item.text + "\" has no id");
        }
        if (item.kind == MenuItem::Kind::submenu) {
            if (auto checked = checkItems(item.children); !checked) {
                return checked;
            }
        }
    }
    return {};
}

} // namespace

std::expected<void, std::string> checkTrayMenu(const MenuModel& menu) {
    return checkItems(menu);
}

MenuRef buildTrayMenu(const MenuModel& menu, std::function<void(const std::string&)> onClick) {
    auto shared = std::make_shared<const ClickFn>(std::move(onClick));
    MenuRef result(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
    appendItems(GTK_MENU_SHELL(result.get()), menu, shared);
    return result;
}

} // namespace playtally::gtk
