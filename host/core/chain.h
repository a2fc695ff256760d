// Walking a gauge's element chain.
#pragma once

#include <cstddef>
#include <vector>

#include "records.h"

// The elements from `root` along the first entry of each successor list, in chain
// order; stops after `limit` elements so that a looping chain cannot hang the host.
inline std::vector<Element*> element_chain(Element* root, size_t limit)
{
    std::vector<Element*> chain;
    for (Element* element = root; element != nullptr && chain.size() < limit; element = element_next(element))
        chain.push_back(element);
    return chain;
}

// The host image reference of an element that draws a bitmap, or null for a kind
// that has none.
inline HostImage** element_image_slot(Element* element)
{
    switch (element->kind) {
    case ElementKind::StaticImage:
        return &reinterpret_cast<ElementStaticImage*>(element)->image;
    case ElementKind::Needle:
        return &reinterpret_cast<ElementNeedle*>(element)->image;
    case ElementKind::Slider:
        return &reinterpret_cast<ElementSlider*>(element)->image;
    case ElementKind::Icon:
        return &reinterpret_cast<ElementIcon*>(element)->image;
    case ElementKind::MovingImage:
        return &reinterpret_cast<ElementMovingImage*>(element)->image;
    case ElementKind::Sprite:
        return &reinterpret_cast<ElementSprite*>(element)->image;
    case ElementKind::TextString:
        return nullptr;
    }
    return nullptr;
}

inline const char* element_kind_name(ElementKind kind)
{
    switch (kind) {
    case ElementKind::StaticImage:
        return "StaticImage";
    case ElementKind::Needle:
        return "Needle";
    case ElementKind::TextString:
        return "TextString";
    case ElementKind::Slider:
        return "Slider";
    case ElementKind::Icon:
        return "Icon";
    case ElementKind::MovingImage:
        return "MovingImage";
    case ElementKind::Sprite:
        return "Sprite";
    }
    return "Unknown";
}
