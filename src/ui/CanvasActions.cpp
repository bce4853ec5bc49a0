#include "ui/CanvasActions.h"

void CanvasActions::EnableCanvasActions() {}

void CanvasActions::ShowCanvas(Canvases canvas) {
    mainCanvas.SetActive(canvas == Canvases::MAIN);
    gameCanvas.SetActive(canvas != Canvases::MAIN);
}

void CanvasActions::OpenShopMenu() {
    mainCanvas.Show();
}
void CanvasActions::ShowLoadingBar(bool active) {
    loadingBar.SetActive(active);
}
void CanvasActions::UpdateLoadingBar(int) {}
void CanvasActions::OpenPauseMenu() {}
void CanvasActions::ClosePauseMenu() {}
void CanvasActions::ContinueGame() {}
void CanvasActions::ExitGame() {}
void CanvasActions::PlayAgain() {}
void CanvasActions::ShowPuzzlePeek() {}
void CanvasActions::HidePuzzlePeek() {}
void CanvasActions::SetPuzzlePieceMoveSpeed(float) {}
