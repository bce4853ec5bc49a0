#include "ui/Menu.h"

#include <engine/World.h>

namespace {
struct MenuInstance {
    Menu* menu = nullptr;
};
}  // namespace

Menu* Menu::Singleton() {
    return engine::World::Current().Local<MenuInstance>().menu;
}

void Menu::Awake() {
    engine::World::Current().Local<MenuInstance>().menu = this;
}

void Menu::OnDestroy() {
    auto& instance = engine::World::Current().Local<MenuInstance>();
    if (instance.menu == this)
        instance.menu = nullptr;
}

void Menu::GameOver(const std::string& canvasText, const std::string& canvasDescription) {
    gameOverText.text = canvasText;
    gameOverDescription.text = canvasDescription;
    gameOverMenu.Show();
    menuOptions.Show();
}

void Menu::EnableMainMenu() {
    gameOverMenu.Hide();
    topMenu.Show();
    menuOptions.Show();
    mainMenu.Show();
}

void Menu::ShowMainMenu() {
    menuOptions.Show();
    topMenu.Show();
    mainMenu.Show();
}
