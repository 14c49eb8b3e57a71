// Menus from menu templates, as a GtkMenuBar: popups become submenus, items post WM_COMMAND with
// their id when activated, '&' marks the mnemonic. Not provided: HMENU handles and the menu
// functions on them, checked, greyed and owner-drawn items, and the accelerator text after a tab.
#include "Layer.h"

namespace rova::user32 {
namespace {

// "E&xit" -> "E_xit"; "&&" is a literal '&' and GTK's own '_' is doubled.
std::string MnemonicLabel(const std::u16string& text) {
    std::wstring label;
    std::wstring wide = ToWide(text);
    for (std::size_t i = 0; i < wide.size() && wide[i] != L'\t'; ++i) {
        if (wide[i] == L'&' && i + 1 < wide.size() && wide[i + 1] == L'&')
            label += L'&', ++i;
        else if (wide[i] == L'&')
            label += L'_';
        else if (wide[i] == L'_')
            label += L"__";
        else
            label += wide[i];
    }
    return ToUtf8(label);
}

void OnActivate(GtkMenuItem* item, gpointer hwnd) {
    auto command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "rova-command"));
    PostToQueue(static_cast<HWND>(hwnd), WM_COMMAND, command, 0); // high word 0: from a menu
}

void AddItems(GtkMenuShell* shell, HWND hwnd, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        bool popup = (item.flags & MenuPopupFlag) || !item.children.empty();
        if (!popup && (item.flags & MenuSeparatorFlag || (item.id == 0 && item.text.empty()))) {
            gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* widget = gtk_menu_item_new_with_mnemonic(MnemonicLabel(item.text).c_str());
        if (popup) {
            GtkWidget* submenu = gtk_menu_new();
            AddItems(GTK_MENU_SHELL(submenu), hwnd, item.children);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        } else {
            g_object_set_data(G_OBJECT(widget), "rova-command", GUINT_TO_POINTER(item.id));
            g_signal_connect(widget, "activate", G_CALLBACK(OnActivate), hwnd);
        }
        gtk_menu_shell_append(shell, widget);
    }
}

} // namespace

GtkWidget* BuildMenuBar(HWND hwnd, const std::vector<MenuItem>& items) {
    GtkWidget* bar = gtk_menu_bar_new();
    AddItems(GTK_MENU_SHELL(bar), hwnd, items);
    return bar;
}

} // namespace rova::user32
