/*
 * Each enable runs the login check on the World's registered menu, or does nothing when there is
 * none.
 */
#include "ui/MainMenu.h"

#include "ui/Menu.h"

void MainMenu::OnEnable() {
    if (Menu* menu = Menu::Singleton())
        menu->ValidateLogin();
}
