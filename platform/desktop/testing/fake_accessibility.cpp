#include "platform/desktop/testing/fake_accessibility.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text/utf16_range.h"

namespace platform {

namespace {

class FakeElementHandle final : public AXElementHandle {
public:
    FakeElementHandle(const FakeAccessibilityApi* owner, std::uint64_t id) : owner(owner), id(id) {}
    bool isEqual(const AXElementHandle& other) const override {
        auto* fake = dynamic_cast<const FakeElementHandle*>(&other);
        return fake && fake->owner == owner && fake->id == id;
    }
    const FakeAccessibilityApi* owner;
    std::uint64_t id;
};

const FakeElementHandle* handleOf(const AXElement& element, const FakeAccessibilityApi* owner) {
    auto* handle = dynamic_cast<const FakeElementHandle*>(element.get());
    return handle && handle->owner == owner ? handle : nullptr;
}

std::u16string textOf(const std::map<std::string, AXValue, std::less<>>& attributes) {
    auto it = attributes.find("AXValue");
    if (it == attributes.end()) return {};
    auto* text = std::get_if<std::string>(&it->second);
    return text ? toUtf16(*text) : std::u16string();
}

AXRange clamped(AXRange range, std::int64_t size) {
    range.location = std::clamp<std::int64_t>(range.location, 0, size);
    range.length = std::clamp<std::int64_t>(range.length, 0, size - range.location);
    return range;
}

}  // namespace

AXElement FakeAccessibilityApi::addApplication(std::int32_t pid) {
    AXElement app = makeElement({{"AXRole", std::string("AXApplication")}});
    applications_[pid] = app;
    return app;
}

AXElement FakeAccessibilityApi::application(std::int32_t pid) const {
    auto it = applications_.find(pid);
    return it == applications_.end() ? AXElement() : it->second;
}

void FakeAccessibilityApi::removeApplication(std::int32_t pid) { applications_.erase(pid); }

AXElement FakeAccessibilityApi::makeElement(std::map<std::string, AXValue, std::less<>> attributes) {
    std::uint64_t id = nextID_++;
    nodes_[id].attributes = std::move(attributes);
    return std::make_shared<FakeElementHandle>(this, id);
}

AXElement FakeAccessibilityApi::recreate(const AXElement& element) {
    Node copy = checkedNode(element);
    copy.timeout.reset();
    std::uint64_t id = nextID_++;
    nodes_[id] = std::move(copy);
    return std::make_shared<FakeElementHandle>(this, id);
}

void FakeAccessibilityApi::addChild(const AXElement& parent, const AXElement& child) {
    Node& parentNode = checkedNode(parent);
    auto& children = parentNode.attributes["AXChildren"];
    if (!std::holds_alternative<std::vector<AXElement>>(children)) children = std::vector<AXElement>{};
    std::get<std::vector<AXElement>>(children).push_back(child);
    checkedNode(child).attributes["AXParent"] = parent;
}

void FakeAccessibilityApi::setAttribute(const AXElement& element, std::string_view attribute, AXValue value) {
    checkedNode(element).attributes.insert_or_assign(std::string(attribute), std::move(value));
}

void FakeAccessibilityApi::removeAttribute(const AXElement& element, std::string_view attribute) {
    auto& attributes = checkedNode(element).attributes;
    if (auto it = attributes.find(attribute); it != attributes.end()) attributes.erase(it);
}

std::optional<AXValue> FakeAccessibilityApi::attribute(const AXElement& element, std::string_view attribute) const {
    const Node* n = node(element);
    if (!n) return std::nullopt;
    auto it = n->attributes.find(attribute);
    if (it == n->attributes.end()) return std::nullopt;
    return it->second;
}

void FakeAccessibilityApi::setReadError(const AXElement& element, std::string_view attribute, AXError error) {
    auto& errors = checkedNode(element).readErrors;
    if (error == AXError::success) {
        if (auto it = errors.find(attribute); it != errors.end()) errors.erase(it);
    } else {
        errors.insert_or_assign(std::string(attribute), error);
    }
}

void FakeAccessibilityApi::setSettable(const AXElement& element, std::string_view attribute, AXResult<bool> answer) {
    checkedNode(element).settable.insert_or_assign(std::string(attribute), answer);
}

void FakeAccessibilityApi::scriptWrite(const AXElement& element, std::string_view attribute, AXError error,
                                       WriteEffect effect) {
    checkedNode(element).writes.insert_or_assign(std::string(attribute), WriteScript{error, effect, {}});
}

void FakeAccessibilityApi::scriptWrite(const AXElement& element, std::string_view attribute, AXError error,
                                       WriteAction action) {
    checkedNode(element).writes.insert_or_assign(std::string(attribute),
                                                 WriteScript{error, WriteEffect::applies, std::move(action)});
}

void FakeAccessibilityApi::makeStale(const AXElement& element, bool stale) { checkedNode(element).stale = stale; }

std::optional<float> FakeAccessibilityApi::messagingTimeout(const AXElement& element) const {
    const Node* n = node(element);
    return n ? n->timeout : std::nullopt;
}

int FakeAccessibilityApi::callCount(Operation operation, std::string_view attribute) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& call) {
        return call.operation == operation && (attribute.empty() || call.attribute == attribute);
    }));
}

std::vector<FakeAccessibilityApi::Call> FakeAccessibilityApi::callsOf(Operation operation) const {
    std::vector<Call> out;
    for (const Call& call : calls_) {
        if (call.operation == operation) out.push_back(call);
    }
    return out;
}

bool FakeAccessibilityApi::isProcessTrusted() {
    record({Operation::isProcessTrusted, {}, {}, {}, 0, 0, {}});
    return trusted;
}

AXElement FakeAccessibilityApi::createApplication(std::int32_t pid) {
    record({Operation::createApplication, {}, {}, {}, pid, 0, {}});
    return application(pid);
}

AXError FakeAccessibilityApi::setMessagingTimeout(const AXElement& element, float seconds) {
    Node* n = node(element);
    record({Operation::setMessagingTimeout, element, {}, {}, 0, seconds, n ? n->timeout : std::nullopt});
    if (!n) return AXError::illegalArgument;
    if (n->stale) return AXError::invalidUIElement;
    n->timeout = seconds;
    return AXError::success;
}

AXResult<AXValue> FakeAccessibilityApi::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    Node* n = node(element);
    record({Operation::copyAttributeValue, element, std::string(attribute), {}, 0, 0, n ? n->timeout : std::nullopt});
    if (!n) return {AXError::illegalArgument, {}};
    if (n->stale) return {AXError::invalidUIElement, {}};
    if (auto it = n->readErrors.find(attribute); it != n->readErrors.end()) return {it->second, {}};
    auto it = n->attributes.find(attribute);
    if (it == n->attributes.end()) return {AXError::noValue, {}};
    return {AXError::success, it->second};
}

AXResult<AXValue> FakeAccessibilityApi::copyParameterizedAttributeValue(const AXElement& element,
                                                                        std::string_view attribute,
                                                                        const AXValue& parameter) {
    Node* n = node(element);
    record({Operation::copyParameterizedAttributeValue, element, std::string(attribute), parameter, 0, 0,
            n ? n->timeout : std::nullopt});
    if (!n) return {AXError::illegalArgument, {}};
    if (n->stale) return {AXError::invalidUIElement, {}};
    if (auto it = n->readErrors.find(attribute); it != n->readErrors.end()) return {it->second, {}};
    if (attribute != "AXStringForRange") return {AXError::attributeUnsupported, {}};
    auto* range = std::get_if<AXRange>(&parameter);
    if (!range) return {AXError::illegalArgument, {}};
    std::u16string text = textOf(n->attributes);
    auto size = static_cast<std::int64_t>(text.size());
    if (range->location < 0 || range->length < 0 || range->location > size || range->length > size - range->location)
        return {AXError::illegalArgument, {}};
    return {AXError::success, toUtf8(std::u16string_view(text).substr(static_cast<std::size_t>(range->location),
                                                                     static_cast<std::size_t>(range->length)))};
}

AXResult<bool> FakeAccessibilityApi::isAttributeSettable(const AXElement& element, std::string_view attribute) {
    Node* n = node(element);
    record({Operation::isAttributeSettable, element, std::string(attribute), {}, 0, 0, n ? n->timeout : std::nullopt});
    if (!n) return {AXError::illegalArgument, {}};
    if (n->stale) return {AXError::invalidUIElement, {}};
    auto it = n->settable.find(attribute);
    if (it == n->settable.end()) return {AXError::success, false};
    return it->second;
}

AXError FakeAccessibilityApi::setAttributeValue(const AXElement& element, std::string_view attribute,
                                                const AXValue& value) {
    Node* n = node(element);
    record({Operation::setAttributeValue, element, std::string(attribute), value, 0, 0, n ? n->timeout : std::nullopt});
    if (!n) return AXError::illegalArgument;
    if (n->stale) return AXError::invalidUIElement;
    WriteScript script;
    if (auto it = n->writes.find(attribute); it != n->writes.end()) script = it->second;
    if (script.error != AXError::success) return script.error;
    if (script.action) {
        script.action(*this, element, value);
    } else if (script.effect == WriteEffect::applies) {
        applyWrite(*n, attribute, value);
    }
    return AXError::success;
}

FakeAccessibilityApi::Node* FakeAccessibilityApi::node(const AXElement& element) {
    auto* handle = handleOf(element, this);
    if (!handle) return nullptr;
    auto it = nodes_.find(handle->id);
    return it == nodes_.end() ? nullptr : &it->second;
}

const FakeAccessibilityApi::Node* FakeAccessibilityApi::node(const AXElement& element) const {
    return const_cast<FakeAccessibilityApi*>(this)->node(element);
}

FakeAccessibilityApi::Node& FakeAccessibilityApi::checkedNode(const AXElement& element) {
    Node* n = node(element);
    if (!n) throw std::invalid_argument("not an element of this fake accessibility tree");
    return *n;
}

void FakeAccessibilityApi::record(Call call) { calls_.push_back(std::move(call)); }

void FakeAccessibilityApi::applyWrite(Node& n, std::string_view attribute, const AXValue& value) {
    auto& attributes = n.attributes;
    auto* written = std::get_if<std::string>(&value);
    auto* range = std::get_if<AXRange>(&value);
    auto store = [&](std::u16string text, AXRange selection) {
        auto size = static_cast<std::int64_t>(text.size());
        selection = clamped(selection, size);
        attributes["AXSelectedText"] = toUtf8(std::u16string_view(text).substr(
            static_cast<std::size_t>(selection.location), static_cast<std::size_t>(selection.length)));
        attributes["AXValue"] = toUtf8(text);
        attributes["AXSelectedTextRange"] = selection;
        attributes["AXNumberOfCharacters"] = size;
    };

    std::u16string text = textOf(attributes);
    auto size = static_cast<std::int64_t>(text.size());
    AXRange selection{size, 0};
    if (auto it = attributes.find("AXSelectedTextRange"); it != attributes.end()) {
        if (auto* current = std::get_if<AXRange>(&it->second)) selection = clamped(*current, size);
    }

    if (attribute == "AXSelectedText" && written) {
        std::u16string inserted = toUtf16(*written);
        text.replace(static_cast<std::size_t>(selection.location), static_cast<std::size_t>(selection.length), inserted);
        store(std::move(text), {selection.location + static_cast<std::int64_t>(inserted.size()), 0});
    } else if (attribute == "AXValue" && written) {
        std::u16string replaced = toUtf16(*written);
        auto end = static_cast<std::int64_t>(replaced.size());
        store(std::move(replaced), {end, 0});
    } else if (attribute == "AXSelectedTextRange" && range) {
        store(std::move(text), *range);
    } else {
        attributes.insert_or_assign(std::string(attribute), value);
    }
}

}  // namespace platform
