// The program run and the setup dialogue.
#pragma once

void RunProgram();
void ShowTitle();
void AskSetup();
