#pragma once

// Every item of the canvas, for the view and the scene.
#include "canvas/CanvasItemTypes.h"
#include "canvas/ComponentItem.h"
#include "canvas/LinkComponent.h"
#include "canvas/LinkDeleteButton.h"
#include "canvas/NodeComponentBody.h"
#include "canvas/NodeResultComponent.h"
#include "canvas/PortComponent.h"
#include "canvas/SpyPointComponent.h"
