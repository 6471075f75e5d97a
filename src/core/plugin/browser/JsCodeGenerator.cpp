/*
 * Generates the JavaScript that clicks, reads, writes, waits for or extracts from an element. Each
 * generator turns the path into a lookup expression with _getSelectorString, puts it into a
 * template with fill and adds the closing line. Paths and values go in only as the body of a
 * single-quoted literal prepared by escapeForSingleQuotes, so the quotes around them and that
 * escaping depend on each other. Each script is an immediately invoked function that gives a
 * value, or a promise where it has to wait.
 */
#include "plugin/browser/JsCodeGenerator.h"

#include <initializer_list>
#include <utility>

namespace tarnis {

namespace {

// Each template starts with the indentation its script has always had; the generated text ends with a line break
// and that same indentation.
// clang-format off
constexpr std::string_view kWaitTemplate = R"js(  (function(){
    const startTime = Date.now();
    const timeout = ⟦seconds⟧ * 1000;
    
    function checkElement() {
      const element = ⟦element⟧;
      if (element) {
        return true;
      }
      
      if (Date.now() - startTime > timeout) {
        return false;
      }
      
      return new Promise(resolve => {
        setTimeout(() => resolve(checkElement()), 100);
      });
    }
    
    return checkElement();
  })();)js";
// The head closes its own if block but leaves the function open, so a return part and kClickTail
// must follow. A missing element throws, so the return part is reached only after the click was
// dispatched.
constexpr std::string_view kClickHead = R"js(  (function() {
    const element = ⟦element⟧;
    if (!element) {
      throw new Error('Element not found');
    }
    
    // 创建并触发鼠标事件以模拟真实点击
    const mouseEvent = new MouseEvent('click', {
      view: window,
      bubbles: true,
      cancelable: true,
      composed: true
    });
    
    // 先执行focus()确保元素可交互（如表单元素）
    element.focus();
    // 触发点击事件
    element.dispatchEvent(mouseEvent);
    
    // 如果元素是链接或按钮，确保默认行为也被执行
    if (element.tagName === 'A' || element.tagName === 'BUTTON') {
      element.click();
    })js";
constexpr std::string_view kClickReturnTrue = R"js(      return true;)js";
// Polls every 100 ms. If nothing is active at the first tick, the promise resolves to true after
// about 100 ms; if something still is at the 50th tick, elapsed is 5000 and it rejects. Counters
// that the page does not define count as idle.
constexpr std::string_view kClickWaitAjax = R"js(      
    // 等待AJAX请求完成
    return new Promise((resolve, reject) => {
      const checkInterval = 100;
      const timeout = 5000;
      let elapsed = 0;
      
      // 检查jQuery的AJAX状态（如果使用jQuery）
      const checkJQuery = () => {
        if (typeof jQuery !== 'undefined' && jQuery.active) {
          return jQuery.active > 0;
        }
        return false;
      };
      
      // 检查原生Fetch请求
      const checkFetch = () => {
        if (typeof window.__fetchActiveCount === 'number') {
          return window.__fetchActiveCount > 0;
        }
        return false;
      };
      
      // 检查XMLHttpRequest
      const checkXHR = () => {
        if (typeof window.__xhrActiveCount === 'number') {
          return window.__xhrActiveCount > 0;
        }
        return false;
      };
      
      const intervalId = setInterval(() => {
        elapsed += checkInterval;
        
        const isJQueryActive = checkJQuery();
        const isFetchActive = checkFetch();
        const isXHRActive = checkXHR();
        
        if (!isJQueryActive && !isFetchActive && !isXHRActive) {
          clearInterval(intervalId);
          resolve(true);
        } else if (elapsed >= timeout) {
          clearInterval(intervalId);
          reject(new Error('等待AJAX请求超时'));
        }
      }, checkInterval);
    });)js";
constexpr std::string_view kClickTail = R"js(      })();)js";
// Form fields hold their current content in value and not in their child text, so they are tested
// first. Editable content gives its HTML, and other elements their text.
constexpr std::string_view kGetValueTemplate = R"js(    (function() {
      const element = ⟦element⟧;
      if (!element) {
        throw new Error('Element not found');
      }
      
      // 根据元素类型获取值
      if (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.tagName === 'SELECT') {
        return element.value;
      } else if (element.isContentEditable) {
        return element.innerHTML;
      } else {
        return element.textContent;
      }
    })();)js";
// The value mark stands in three branches, always inside single quotes, and fill replaces each
// with the same escaped text. Assigning from a script fires no input or change event by itself, so
// the first two branches dispatch them for page code that listens.
constexpr std::string_view kSetValueTemplate = R"js(      (function() {
        const element = ⟦element⟧;
        if (!element) {
          throw new Error('Element not found');
        }
        
        // 根据元素类型设置值
        if (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA') {
          element.value = '⟦value⟧';
          // 触发相关事件以确保框架能监听到变化
          element.dispatchEvent(new Event('input', { bubbles: true }));
          element.dispatchEvent(new Event('change', { bubbles: true }));
        } else if (element.isContentEditable) {
          element.innerHTML = '⟦value⟧';
          element.dispatchEvent(new Event('input', { bubbles: true }));
        } else {
          element.textContent = '⟦value⟧';
        }
        
        return true;
      })();)js";
// The property brings its own dot, so the two marks join without a separator, as in
// document.querySelector('h1').textContent.
constexpr std::string_view kScrapeTemplate = R"js(    (function(){
      return (⟦element⟧⟦property⟧);
    })();)js";
// clang-format on

// Replaces the ⟦name⟧ marks in one pass, so that inserted text is never scanned for marks itself.
std::string fill(std::string_view tmpl, std::initializer_list<std::pair<std::string_view, std::string_view>> marks)
{
    std::string out;
    out.reserve(tmpl.size() + 256);
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        bool replaced = false;
        // Marks are compared at pos and the first match wins. A mark must not be empty, because it
        // would match everywhere without moving pos forward.
        for (const auto& [mark, text] : marks) {
            if (tmpl.substr(pos, mark.size()) == mark) {
                out += text;
                pos += mark.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += tmpl[pos++];
    }
    return out;
}

// A line break followed by the indentation of the script's first line.
std::string closing(std::string_view tmpl)
{
    return "\n" + std::string(tmpl.substr(0, tmpl.find_first_not_of(' ')));
}

void appendHex(std::string& out, const char* prefix, unsigned value, int digits)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

} // namespace

// Works in one pass, so the backslashes it adds are not escaped again. The result fits only
// between single quotes, as double quotes and backticks are left alone. For example, a[title='x']
// becomes a[title=\'x\'].
std::string JsCodeGenerator::escapeForSingleQuotes(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // "<" never appears literally, so neither "</script>" nor "<!--" can reach an enclosing HTML parser.
        case '<': out += "\\x3C"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                appendHex(out, "\\x", c, 2);
            } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                && (static_cast<unsigned char>(text[i + 2]) == 0xA8
                    || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // U+2028 and U+2029 end a line inside string literals of older engines.
                appendHex(out, "\\u", static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029, 4);
                i += 2;
            } else {
                // Bytes from 0x80 up are copied one by one, which keeps other UTF-8 characters
                // intact.
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Any path type but typeXPath is treated as a CSS selector. Both expressions give null when
// nothing matches, which the click, get, set and wait scripts test for.
std::string JsCodeGenerator::_getSelectorString(std::string_view path, WebElementPathType pathType)
{
    const std::string literal = escapeForSingleQuotes(path);
    if (pathType == WebElementPathType::typeXPath)
        return "document.evaluate('" + literal
            + "', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue";
    return "document.querySelector('" + literal + "')";
}

std::string JsCodeGenerator::genClickElementCode(std::string_view path, WebElementPathType pathType, bool waitAjax)
{
    const std::string element = _getSelectorString(path, pathType);
    std::string code = fill(kClickHead, {{"⟦element⟧", element}});
    code += '\n';
    // Decides what the script gives: true at once, or a promise that settles when the polling
    // ends.
    code += waitAjax ? kClickWaitAjax : kClickReturnTrue;
    code += '\n';
    code += kClickTail;
    return code + closing(kClickHead);
}

std::string JsCodeGenerator::genGetElementValueCode(std::string_view path, WebElementPathType pathType)
{
    const std::string element = _getSelectorString(path, pathType);
    return fill(kGetValueTemplate, {{"⟦element⟧", element}}) + closing(kGetValueTemplate);
}

std::string JsCodeGenerator::genSetElementValueCode(std::string_view path, WebElementPathType pathType,
    std::string_view value)
{
    const std::string element = _getSelectorString(path, pathType);
    const std::string literal = escapeForSingleQuotes(value);
    return fill(kSetValueTemplate, {{"⟦element⟧", element}, {"⟦value⟧", literal}}) + closing(kSetValueTemplate);
}

// With 3 seconds the script looks again every 100 ms until the element exists or more than 3000 ms
// have passed. The element is tested before the time, so even 0 allows at least one look.
std::string JsCodeGenerator::genWaitingElementCode(std::string_view path, WebElementPathType pathType,
    std::int64_t seconds)
{
    const std::string element = _getSelectorString(path, pathType);
    const std::string secondsText = std::to_string(seconds);
    return fill(kWaitTemplate, {{"⟦element⟧", element}, {"⟦seconds⟧", secondsText}}) + closing(kWaitTemplate);
}

std::string JsCodeGenerator::genContentScrapingCode(HtmlContentType contentType, std::string_view path,
    WebElementPathType pathType)
{
    const std::string element = _getSelectorString(path, pathType);
    // The property comes from the fixed table and goes in unescaped; only the path needs escaping.
    return fill(kScrapeTemplate, {{"⟦element⟧", element}, {"⟦property⟧", HtmlContentTypes::property(contentType)}})
        + closing(kScrapeTemplate);
}

} // namespace tarnis
